// The laser-marker link: the HTTP client handle through which the machine reaches the laser
// marker. The bootstrap calls marker_load and marker_init on the start-up worker, the shutdown
// calls marker_uninit; each takes the link's mutex, so the handle is never made and freed at once.
// Needs the HTTP client library initialised (curl_global_init) before marker_init.
#pragma once

// Traces the link's loading step; the link needs nothing loaded before marker_init.
void marker_load();
// Makes a fresh handle, freeing one left from an earlier start.
void marker_init();
// Frees the handle; a second call does nothing.
void marker_uninit();
