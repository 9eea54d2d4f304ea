// The motion-card binding: the one entry table `api_comizoa` through which the whole program reaches
// the card, bound at the machine bootstrap either to the card library "cmmsdk.dll" or to the
// simulated card (comizoa_sim.h), and released at the machine shutdown.
//
// The bootstrap calls comizoa_init on the start-up worker before any other thread drives the card,
// and the shutdown calls comizoa_uninit after the motion shutdown. In between the window, job,
// I/O-service and API-server threads call the slots concurrently. A slot is bound whole or not at
// all: binding and release are atomic per slot, and a call of a slot that is not bound raises
// BE_GENERIC "_<operation> == 0" instead of calling anything.
#pragma once

#include "base/dll_slot.h"
#include "motion/comizoa_entries.h"

#include <chrono>
#include <cstdint>

// Raises BE_GENERIC "<slot> == 0" for the call of a slot that is not bound.
[[noreturn]] void comizoa_unbound(const char* slot);

// One operation of the card: named like the operation with a leading underscore.
template <typename Signature>
using comizoa_slot = dll_slot<Signature, comizoa_unbound>;

// One slot per operation of comizoa_entries.h: api_comizoa._cmmDiGetOne(channel, &state).
struct api_comizoa_t {
#define COMIZOA_SLOT(name, result, parameters) comizoa_slot<result parameters> _##name{"_" #name};
  COMIZOA_ENTRIES(COMIZOA_SLOT)
#undef COMIZOA_SLOT
};
extern api_comizoa_t api_comizoa;

// The simulated card when comizoa_is_fake, else the library; then, on the simulated card, the inputs
// of a machine at rest (air good, door closed, the sensors of the fitted nozzles, the ready inputs
// of the tray stacker and of the digital-output tape feeder). Raises what RealLoad raises.
void comizoa_init();
// Empties every slot and, for the library, releases it.
void comizoa_uninit();

// Loads "cmmsdk.dll" through the library search path and binds every slot, or none: BE_GENERIC
// "CmmSDK.DLL is not found! code(<n>), message(<loader's text>)" when the library cannot be loaded,
// "CmmSDK.DLL lacks the entry points: <names>." when an operation is missing.
void RealLoad();
// Binds every slot to the simulated card; its moves raise sig_motion_update. With the environment
// variable ZUBAL_TIMED_CARD naming a file its moves are timed and logged there (comizoa_sim.h).
void FakeLoad();

// True when comizoa_mounted is exactly "fake"; read on every call.
bool comizoa_is_fake();
// Sleeps the calling thread for the duration unless the card is simulated; a boost.thread
// interruption point (a pending interruption ends it with boost::thread_interrupted).
void sleep_unless_fake(std::chrono::microseconds duration);
// Sleeps until now plus the duration on the steady clock unless the card is simulated; a duration of
// 0 or less does not sleep. For the settling waits of the media, which count in clock ticks.
void sleep_for_unless_fake(std::chrono::steady_clock::duration duration);

// One digital input or output through the card, its result not looked at: a read that fails or
// leaves the value alone gives 0.
cmm_long comizoa_read_input(std::int32_t channel);
cmm_long comizoa_read_output(std::int32_t channel);
// The seed of the simulated card's draws: the low 32 bits of the system clock in 100 ns ticks.
std::uint32_t simulation_seed();
