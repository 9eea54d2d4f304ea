// The entry table of the HV1351 camera library "HVDAILT.DLL": 27 entry points bound by name when
// the library is loaded (hv::hv_init) and unbound when it is released (hv::hv_uninit). Only the
// HV1351 camera code (camera_hv1351.h) calls it.
//
// Loading and release run on the bootstrap and shutdown thread; in between the cameras' threads
// call the slots. The table is bound whole or not at all, and the call of a slot that is not bound
// raises BE_GENERIC "<entry> of HVDAILT.DLL is not bound." instead of calling anything.
#pragma once

#include "base/dll_slot.h"

#include <cstdint>
#include <iterator>

// Every entry returns the library's status, 0 for success; a device is a pointer-sized handle.
using hv_status = std::int32_t;
using hv_handle = void*;

// X(entry point, result, (parameter types)), in binding order: the one list from which the table,
// the loader and the test build of the library are made. The entries whose result is void are
// bound, so that a library without them is refused, but never called, and are held without the
// parameters nobody passes.
#define HV1351_ENTRIES(X)                                                                     \
  X(BeginHVDevice, hv_status, (std::int32_t, hv_handle*))                                     \
  X(EndHVDevice, hv_status, (hv_handle))                                                      \
  X(HVSetResolution, hv_status, (hv_handle, std::int32_t))                                    \
  X(HVSetOutputWindow, hv_status, (hv_handle, std::int32_t, std::int32_t, std::int32_t, std::int32_t)) \
  X(HVSetBlanking, hv_status, (hv_handle, std::int32_t, std::int32_t))                        \
  X(HVSetSnapMode, void, ())                                                                  \
  X(HVSetTriggerPolarity, void, ())                                                           \
  X(HVSetStrobePolarity, void, ())                                                            \
  X(HVSetSnapSpeed, hv_status, (hv_handle, std::int32_t))                                     \
  X(HVEnableVideoMirror, void, ())                                                            \
  X(HVADCControl, hv_status, (hv_handle, std::uint8_t, std::int32_t))                         \
  X(HVAGCControl, hv_status, (hv_handle, std::uint8_t, std::int32_t))                         \
  X(HVAECControl, hv_status, (hv_handle, std::uint8_t, std::int32_t))                         \
  X(HVSnapShot, hv_status, (hv_handle, std::uint8_t**, std::int32_t))                         \
  X(HVOpenSnap, void, ())                                                                     \
  X(HVCloseSnap, void, ())                                                                    \
  X(HVStartSnap, void, ())                                                                    \
  X(HVStopSnap, void, ())                                                                     \
  X(HVTriggerShot, void, ())                                                                  \
  X(HVWaitSync, void, ())                                                                     \
  X(HVGetDeviceTotal, hv_status, (std::int32_t*))                                             \
  X(HVGetDeviceInfo, hv_status, (hv_handle, std::int32_t, void*, std::int32_t*))              \
  X(HVCheckDevice, void, ())                                                                  \
  X(HVDeviceMemRead, void, ())                                                                \
  X(HVDeviceMemWrite, void, ())                                                               \
  X(HVCommand, void, ())                                                                      \
  X(HVGetErrorString, void, ())

inline constexpr const char* hv1351_entry_names[] = {
#define HV1351_ENTRY_NAME(name, result, parameters) #name,
    HV1351_ENTRIES(HV1351_ENTRY_NAME)
#undef HV1351_ENTRY_NAME
};
static_assert(std::size(hv1351_entry_names) == 27, "the HV1351 library has 27 entry points");

// Raises BE_GENERIC "<entry> of HVDAILT.DLL is not bound.".
[[noreturn]] void hv1351_unbound(const char* entry);

// One slot per entry: api_hv1351.HVGetDeviceTotal(&count).
struct api_hv1351_t {
#define HV1351_SLOT(name, result, parameters) dll_slot<result parameters, hv1351_unbound> name{#name};
  HV1351_ENTRIES(HV1351_SLOT)
#undef HV1351_SLOT
};
extern api_hv1351_t api_hv1351;

// Loads "HVDAILT.DLL" through the library search path and binds every slot, or raises and binds
// none: BE_GENERIC "HVDAILT.DLL is not found! code(<n>), message(<loader's text>)", "HVDAILT.DLL
// is not loaded!" or "HVDAILT.DLL lacks the entry points: <names>.". True once bound.
bool api_hv1351_load();
// Unbinds every slot and releases the library; nothing when it is not loaded.
void api_hv1351_unload();
