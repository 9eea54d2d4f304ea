// The entry table of the Galaxy camera library "GxIAPI.DLL": 57 entry points bound by name when the
// library is loaded (mer::mer_init) and unbound when it is released (mer::mer_uninit), and the
// records passed through them. Only the Galaxy camera code (camera_mercurius.h) calls it.
//
// Loading and release run on the bootstrap and shutdown thread; in between the cameras' threads and
// the library's own frame thread call the slots. The table is bound whole or not at all, and the
// call of a slot that is not bound raises BE_GENERIC "<entry> of GxIAPI.DLL is not bound." instead
// of calling anything.
#pragma once

#include "base/dll_slot.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

// Every entry returns the library's status, 0 for success; a device is a pointer-sized handle; a
// feature is named by its number combined with its kind (0x10000000 integer, 0x20000000 float,
// 0x30000000 enumeration, 0x70000000 command).
using gx_status = std::int32_t;
using gx_handle = void*;
using gx_feature = std::int32_t;

// One connected camera as the library describes it: 672 bytes, texts zero-terminated where they
// are shorter than their field.
struct GX_DEVICE_BASE_INFO {
  std::int32_t accessStatus;
  std::int32_t deviceClass;
  std::uint8_t reserved[248];
  char szDeviceID[64];
  char szDisplayName[128];
  char szModelName[64];
  char szSN[32];
  char szUserID[64];
  char szVendorName[64];
};
static_assert(sizeof(GX_DEVICE_BASE_INFO) == 672, "a camera record has 672 bytes");

// Which device GXOpenDevice opens: `content` names it the way `open_mode` says (3: by its index
// counted from 1, as decimal text), `access_mode` how (4: exclusively).
struct GX_OPEN_PARAM {
  const char* content;
  std::int32_t open_mode;
  std::int32_t access_mode;
};

// The range of a float feature.
struct GX_FLOAT_RANGE {
  double min;
  double max;
  double inc;
  char unit[8];
};

// One frame handed to the frame function on the library's frame thread: the status (0 for a
// complete frame) and `image_size` bytes of 8-bit grey pixels of width x height, rows of exactly
// width bytes. The record and its buffer are valid only during the call.
struct GX_FRAME_CALLBACK_PARAM {
  void* user_param;
  gx_status status;
  const void* image_buffer;
  std::int32_t image_size;
  std::int32_t width;
  std::int32_t height;
};
using gx_frame_function = void (*)(GX_FRAME_CALLBACK_PARAM*);

// X(entry point, result, (parameter types)), in binding order: the one list from which the table,
// the loader and the test build of the library are made. The entries whose result is void are
// bound, so that a library without them is refused, but never called, and are held without the
// parameters nobody passes. GXSetAcqusitionBufferNumber is the library's own spelling.
#define MERCURIUS_ENTRIES(X)                                                       \
  X(GXInitLib, gx_status, ())                                                      \
  X(GXCloseLib, gx_status, ())                                                     \
  X(GXGetLastError, void, ())                                                      \
  X(GXUpdateDeviceList, gx_status, (std::uint32_t*, std::uint32_t))                \
  X(GXUpdateAllDeviceList, void, ())                                               \
  X(GXGetAllDeviceBaseInfo, gx_status, (GX_DEVICE_BASE_INFO*, std::size_t*))       \
  X(GXGetDeviceIPInfo, void, ())                                                   \
  X(GXOpenDeviceByIndex, void, ())                                                 \
  X(GXOpenDevice, gx_status, (GX_OPEN_PARAM*, gx_handle*))                         \
  X(GXCloseDevice, gx_status, (gx_handle))                                         \
  X(GXGetDevicePersistentIpAddress, void, ())                                      \
  X(GXSetDevicePersistentIpAddress, void, ())                                      \
  X(GXGetFeatureName, void, ())                                                    \
  X(GXIsImplemented, void, ())                                                     \
  X(GXIsReadable, void, ())                                                        \
  X(GXIsWritable, void, ())                                                        \
  X(GXGetIntRange, void, ())                                                       \
  X(GXGetInt, gx_status, (gx_handle, gx_feature, std::int64_t*))                   \
  X(GXSetInt, gx_status, (gx_handle, gx_feature, std::int64_t))                    \
  X(GXGetFloatRange, gx_status, (gx_handle, gx_feature, GX_FLOAT_RANGE*))          \
  X(GXSetFloat, gx_status, (gx_handle, gx_feature, double))                        \
  X(GXGetFloat, gx_status, (gx_handle, gx_feature, double*))                       \
  X(GXGetEnumEntryNums, void, ())                                                  \
  X(GXGetEnumDescription, void, ())                                                \
  X(GXGetEnum, gx_status, (gx_handle, gx_feature, std::int64_t*))                  \
  X(GXSetEnum, gx_status, (gx_handle, gx_feature, std::int64_t))                   \
  X(GXGetBool, void, ())                                                           \
  X(GXSetBool, void, ())                                                           \
  X(GXGetStringLength, void, ())                                                   \
  X(GXGetStringMaxLength, void, ())                                                \
  X(GXGetString, void, ())                                                         \
  X(GXSetString, void, ())                                                         \
  X(GXGetBufferLength, void, ())                                                   \
  X(GXGetBuffer, void, ())                                                         \
  X(GXSetBuffer, void, ())                                                         \
  X(GXSendCommand, gx_status, (gx_handle, gx_feature))                             \
  X(GXRegisterCaptureCallback, gx_status, (gx_handle, void*, gx_frame_function))   \
  X(GXUnregisterCaptureCallback, gx_status, (gx_handle))                           \
  X(GXGetImage, void, ())                                                          \
  X(GXFlushQueue, void, ())                                                        \
  X(GXRegisterDeviceOfflineCallback, void, ())                                     \
  X(GXUnregisterDeviceOfflineCallback, void, ())                                   \
  X(GXFlushEvent, void, ())                                                        \
  X(GXGetEventNumInQueue, void, ())                                                \
  X(GXRegisterFeatureCallback, void, ())                                           \
  X(GXUnregisterFeatureCallback, void, ())                                         \
  X(GXExportConfigFile, void, ())                                                  \
  X(GXExportConfigFileW, void, ())                                                 \
  X(GXImportConfigFile, void, ())                                                  \
  X(GXImportConfigFileW, void, ())                                                 \
  X(GXReadRemoteDevicePort, void, ())                                              \
  X(GXWriteRemoteDevicePort, void, ())                                             \
  X(GXGigEIpConfiguration, void, ())                                               \
  X(GXGigEForceIp, void, ())                                                       \
  X(GXSetAcqusitionBufferNumber, void, ())                                         \
  X(GXGigEResetDevice, void, ())                                                   \
  X(GXGetOptimalPacketSize, void, ())

inline constexpr const char* mercurius_entry_names[] = {
#define MERCURIUS_ENTRY_NAME(name, result, parameters) #name,
    MERCURIUS_ENTRIES(MERCURIUS_ENTRY_NAME)
#undef MERCURIUS_ENTRY_NAME
};
static_assert(std::size(mercurius_entry_names) == 57, "the Galaxy library has 57 entry points");

// Raises BE_GENERIC "<entry> of GxIAPI.DLL is not bound.".
[[noreturn]] void mercurius_unbound(const char* entry);

// One slot per entry: api_mercurius.GXSendCommand(device, feature).
struct api_mercurius_t {
#define MERCURIUS_SLOT(name, result, parameters) dll_slot<result parameters, mercurius_unbound> name{#name};
  MERCURIUS_ENTRIES(MERCURIUS_SLOT)
#undef MERCURIUS_SLOT
};
extern api_mercurius_t api_mercurius;

// Loads "GxIAPI.DLL" through the library search path (never relative to the working directory) and
// binds every slot, or raises and binds none: BE_GENERIC "GxIAPI.DLL is not found! code(<n>),
// message(<loader's text>)", "GxIAPI.DLL is not loaded!" or "GxIAPI.DLL lacks the entry points:
// <names>.". True once bound.
bool api_mercurius_load();
// Unbinds every slot and releases the library; nothing when it is not loaded, so a second call
// after mer::mer_uninit releases nothing twice.
void api_mercurius_unload();
