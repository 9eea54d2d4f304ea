// The usertypes of the machine's sites, media, slots and parts: Device, ReelOut, ReelIn, TubeOut,
// TubeIn and Tray (each with the same common members of the media and sites, then its own),
// Slot and Parcel, and utc_time, which makes the time value the parcel's time members take.
//
// A value of these usertypes shares the ownership of the machine object it holds (a Parcel holds a
// copy of the handle). The usertype is found by the type the value is pushed as, so a machine
// object reaches a script as one of them when pushed as std::shared_ptr of CZuDevice, CTapeOut,
// CTapeIn, CTubeOut, CTubeIn, CManualTray (the ancillary tray too, pushed as CManualTray) or CSlot.
//
// Threads: the registrations run inside lua_init under the Lua lock; the members run on the
// calling script's thread with the lock let go.
#pragma once

// Puts the registrations of the eight usertypes into their slots of the Lua state (before
// lua_init; the wiring does).
void lua_install_object_usertypes();
