// Joins the layers where a lower one needs something from a higher one: the API server's route
// families, the machine reload behind POST /options. Lower layers declare the hook; this is the one
// place that installs them. The boot calls wire_layers first, on the main thread, before any
// other thread exists.
#pragma once

void wire_layers();
