// The start-up hooks the main window calls at fixed moments of the program's life: the machine
// initialisation (on the initialisation worker thread), the homing (on the homing worker thread)
// and the machine shutdown (on the main thread at exit), each in its own trace scope.
#pragma once

// Posts sig_init_begin, then bootstrap, add-on, machine initialisation, Lua globals, ready lamps,
// the model's start-up script "machine<key>_init.lua" of the work directory when it exists and the
// ready step (the next parcel id is set by the bootstrap as soon as the session database is open,
// before a script can make a part); posts sig_init_done at the end. Failures leave as exceptions.
void zubal_init();
// Joins the last job, uninitialises the machine, stops the add-on, shuts the machine services down
// and cleans up the HTTP client library.
void zubal_uninit();
// Homes the machine: the re-check stopped and the machine-safe flag cleared, the head's ProbeHome
// (with a head of its own when the registry has none), and only after its success the flag set and
// the re-check started again. A failed homing raises and leaves the machine unsafe.
void zubal_probe_home();
// The optional add-on process (addon_enable), filled by the start-up hooks; until then nothing is
// started.
void zubal_start_addon();
void zubal_stop_addon();
