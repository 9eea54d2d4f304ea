// The program's life at its two ends and the machine's in between.
//
// main (the application object until the window layer exists) runs vardex_boot on its own thread
// through startup_capture, raises sig_machine_init, and the machine initialisation (zubal_init of
// the start-up hooks) runs vardex_bootstrap, vardex_init and vardex_ready on a worker thread. At the
// stop the shutdown hook runs vardex_uninit and vardex_shutdown on the main thread, then main runs
// vardex_halt. vardex_reload runs on its caller's thread and leaves the machine services alone.
// Every failure is a thrown exception: a botex, or a standard one where a library reports it so.
#pragma once

#include "vision/zu_camera.h"

#include <functional>
#include <optional>
#include <string>

// The library functions a model binds, by the camera library of its row in the model table.
const cam_dll_table_t& cam_dll_table_for(int model_id);
// True when camera_carried_mounted or camera_fixed_mounted is exactly "usb".
bool camera_on_back_end();
// Binds cam_dll_table to the model's camera library when camera_on_back_end, else leaves it as it is.
void bind_camera_library();

// Paths, log, configuration and its records, translations, start time, I/O threads, the API server
// and the discovery responder (am_enable), camera binding.
void vardex_boot();
// API server and discovery responder stopped, I/O threads stopped and joined, log closed.
void vardex_halt();

// The machine services: HTTP client library, motion card, cameras, the three databases, Lua, the
// current records, motion, vision queue, PLC link.
void vardex_bootstrap();
// The machine aggregate of the model (create, load configuration, open) and the run lists.
void vardex_init();
// The lamp test (the light is left yellow) and the counter refresh on record changes.
void vardex_ready();
// vardex_uninit, vardex_init, the Lua machine globals and the ready lamps.
void vardex_reload();
// Releases the aggregate and writes the device-site timing report.
void vardex_uninit();
// Releases the machine services; the running values are written before the session database closes.
// Every step runs whatever an earlier one raised, each failure logged at error; the first failure
// (settings, running values or parts that could not be stored, a device that would not close) is
// raised once every step has run.
void vardex_shutdown();

// The device-site timing report of every device-server call of the process.
std::string site_timing_report();

// Runs the start-up step: empty on success, else "Bot Exception: " and the user message, "Std
// Exception: " and the what() text, or "Exception: Unknown".
std::optional<std::string> startup_capture(const std::function<void()>& step);
