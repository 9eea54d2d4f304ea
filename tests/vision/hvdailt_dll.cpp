// The HV1351 camera library "HVDAILT.DLL" that the tests load by name: every entry of api_hv1351.h
// exported under its own name, acting on the cameras of hv_sim.h, and hvsim_controls. A linker
// version script makes the variant that lacks one entry.
#include "camera_sim.h"
#include "dll_exports.h"
#include "hv_sim.h"
#include "vision/api_hv1351.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>

namespace {

// HV1351_ENTRIES is expanded here into one enumerator per entry and again at the end into the
// exported functions. Each function hands its enumerator to act, so both expansions must come from
// the same list.
enum class hv_entry {
#define HV_ENTRY_ID(name, result, parameters) name,
  HV1351_ENTRIES(HV_ENTRY_ID)
#undef HV_ENTRY_ID
};

// Rows and columns of a frame. snap_shot is not told the size of its buffer, which must hold 512 *
// 512 = 262144 bytes.
constexpr int side = 512;

// The lock guards the fields declared after it. The journal is used without holding it, because
// the entries that the journal runs take the lock themselves and a std::mutex cannot be taken
// twice by one thread.
struct hv_library {
  camera_sim_journal journal;
  std::mutex lock;
  std::vector<std::string> cameras;
  int devices_open = 0;
  int snaps = 0;
  // The buffers being written at this moment, known by their addresses.
  std::set<std::uint8_t*> snapping;
  int overlapping_snaps = 0;
};
hv_library& library() {
  static hv_library state;
  return state;
}

// A device's handle: the address of its number's place in a table of the library.
hv_handle handle_of(int number) {
  // Only the addresses matter, never the bytes: number 2 gives handles + 2, and number_of
  // subtracts the start to get 2 back. Numbers up to 63 fit, so a test must connect fewer than 64
  // cameras.
  static std::uint8_t handles[64];
  return &handles[number];
}
int number_of(hv_handle handle) {
  return static_cast<int>(static_cast<std::uint8_t*>(handle) - static_cast<std::uint8_t*>(handle_of(0)));
}

hv_status device_total(std::int32_t* total) {
  const std::lock_guard<std::mutex> hold(library().lock);
  *total = static_cast<std::int32_t>(library().cameras.size());
  return 0;
}

hv_status begin_device(std::int32_t number, hv_handle* handle) {
  hv_library& hv = library();
  const std::lock_guard<std::mutex> hold(hv.lock);
  // Refused before the handle is written or the count changes, so a failed begin needs no end.
  if (number < 1 || number > static_cast<int>(hv.cameras.size())) return -1;
  *handle = handle_of(number);
  ++hv.devices_open;
  return 0;
}

hv_status end_device(hv_handle) {
  const std::lock_guard<std::mutex> hold(library().lock);
  // Devices are counted rather than tracked by handle, so a camera begun twice has to be ended
  // twice.
  --library().devices_open;
  return 0;
}

hv_status device_info(hv_handle handle, std::int32_t kind, void* buffer, std::int32_t* size) {
  hv_library& hv = library();
  const std::lock_guard<std::mutex> hold(hv.lock);
  const int number = number_of(handle);
  // The number is checked again because set_cameras may have shortened the list since the device
  // was begun.
  if (kind != 3 || number < 1 || number > static_cast<int>(hv.cameras.size())) return -1;
  const std::string& sn = hv.cameras[static_cast<std::size_t>(number - 1)];
  const std::int32_t needed = static_cast<std::int32_t>(sn.size()) + 1;
  // A null buffer asks for the size alone: " SN1 " has five characters, so 6 is reported. The
  // caller then passes a buffer and its size in a second call.
  if (!buffer) {
    *size = needed;
    return 0;
  }
  // Too small a buffer leaves both the buffer and the size as they were.
  if (*size < needed) return -2;
  std::memcpy(buffer, sn.c_str(), static_cast<std::size_t>(needed));
  *size = needed;
  return 0;
}

hv_status snap_shot(hv_handle, std::uint8_t** buffers, std::int32_t count) {
  hv_library& hv = library();
  if (count != 1 || !buffers[0]) return -1;
  std::uint8_t* buffer = buffers[0];
  int n = 0;
  {
    // The lock covers the bookkeeping only. Holding it while the pixels are written would make the
    // snaps take turns here and hide a driver that does not serialise them.
    const std::lock_guard<std::mutex> hold(hv.lock);
    // The insert fails when the address is already in the set, which means that another snap is
    // still writing there.
    if (!hv.snapping.insert(buffer).second) ++hv.overlapping_snaps;
    n = ++hv.snaps;
  }
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) buffer[r * side + c] = static_cast<std::uint8_t>((3 * r + c + n) % 256);
    // A slow sensor: another snap into the same buffer would meet this one half done.
    if (r % 64 == 0) std::this_thread::yield();
  }
  const std::lock_guard<std::mutex> hold(hv.lock);
  hv.snapping.erase(buffer);
  return 0;
}

// The branch is chosen at compile time and the others are discarded, so entries with different
// parameter lists can share this template. An entry without a branch returns a zero value of its
// result type.
template <hv_entry E, typename R, typename... A>
R act(A... a) {
  using enum hv_entry;
  if constexpr (E == HVGetDeviceTotal) return device_total(a...);
  else if constexpr (E == BeginHVDevice) return begin_device(a...);
  else if constexpr (E == EndHVDevice) return end_device(a...);
  else if constexpr (E == HVGetDeviceInfo) return device_info(a...);
  else if constexpr (E == HVSnapShot) return snap_shot(a...);
  else return R();
}

// The lambdas follow the order of the fields in hv_sim_controls. devices_open and
// overlapping_snaps have the same type, so swapping them would still compile.
const hv_sim_controls controls{
    [](const std::vector<std::string>& serial_numbers) {
      const std::lock_guard<std::mutex> hold(library().lock);
      library().cameras = serial_numbers;
    },
    [](const char* name, std::int32_t status) { library().journal.fail_entry(name, status); },
    [](bool on) { library().journal.record_calls(on); },
    [] { return library().journal.take_calls(); },
    [] {
      const std::lock_guard<std::mutex> hold(library().lock);
      return library().devices_open;
    },
    [] {
      const std::lock_guard<std::mutex> hold(library().lock);
      return library().overlapping_snaps;
    },
    [] {
      library().journal.reset();
      const std::lock_guard<std::mutex> hold(library().lock);
      library().cameras.clear();
      library().devices_open = 0;
      // The next snap is number 1 again, which the expected grey values in the tests rely on.
      library().snaps = 0;
      library().overlapping_snaps = 0;
    },
};

}  // namespace

// The entry's name as text is what fail_entry matches and the journal shows. The action goes in as
// a lambda, so the journal can leave it out when the entry is set to fail.
#define HV_EXPORT(name, result, parameters)                                                            \
  DLL_EXPORTED result name(DLL_PARAMS parameters) {                                                    \
    return library().journal.call<result>(#name, camera_sim_journal::shown_all(DLL_ARGS parameters),  \
                                          [&] { return act<hv_entry::name, result>(DLL_ARGS parameters); }); \
  }
HV1351_ENTRIES(HV_EXPORT)
#undef HV_EXPORT

DLL_EXPORTED const hv_sim_controls* hvsim_controls() { return &controls; }
