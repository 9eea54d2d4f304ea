// Joins the layers where a lower one needs something from a higher one: the API server's route
// families, the machine reload behind POST /options and the reload actions, the current records that
// media, parts and the medium flow read (installed before the bootstrap opens them), the scripts
// letting go of the machine objects before the aggregate releases them, and the homing that
// sig_probe_home asks for (headless: no window answers it). Lower layers declare the hook; this is the one
// place that installs them. main calls wire_layers before the boot, on the main thread, before any
// other thread exists; tests that serve the API call it for the same routes.
#pragma once

#include <boost/signals2/shared_connection_block.hpp>

void wire_layers();
// Keeps the headless answer to sig_probe_home off while the block lives: a window that answers the
// signal itself holds it, so that a raise homes once.
boost::signals2::shared_connection_block block_headless_homing();
