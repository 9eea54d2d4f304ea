// The Galaxy camera library "GxIAPI.DLL" that the tests load by name: every entry of
// api_mercurius.h exported under its own name, acting on the cameras of gx_sim.h, and
// gxsim_controls. A linker version script makes the variant that lacks one entry.
#include "camera_sim.h"
#include "dll_exports.h"
#include "gx_sim.h"
#include "vision/api_mercurius.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

namespace {

// Simulates a camera library behind its exported entries. A macro at the end makes one exported
// function per entry of the list; each goes through the journal, which may answer with a planned
// status, and otherwise reaches act, which picks the entry's function at compile time by the
// enumerators made here. Cameras, open devices, plans and queued frames sit in one gx_library
// under one lock. A software trigger only queues a frame; a single library thread paints it and
// calls the registered function with the lock released. For a frame to arrive, its device must be
// open, registered and acquiring.
enum class gx_entry {
#define GX_ENTRY_ID(name, result, parameters) name,
  MERCURIUS_ENTRIES(GX_ENTRY_ID)
#undef GX_ENTRY_ID
};

constexpr gx_feature sensor_width = 0x100003E8;
constexpr gx_feature sensor_height = 0x100003E9;
constexpr gx_feature width = 0x100003EE;
constexpr gx_feature height = 0x100003EF;
constexpr gx_feature payload_size = 0x100007D0;
constexpr gx_feature acquisition_start = 0x70000BB9;
constexpr gx_feature acquisition_stop = 0x70000BBA;
constexpr gx_feature trigger_software = 0x70000BBE;

struct device {
  int number = 0;
  std::map<gx_feature, std::int64_t> integers;
  std::map<gx_feature, double> floats;
  gx_frame_function frame_function = nullptr;
  bool acquiring = false;
  std::uint64_t triggers = 0;
};

struct frame {
  // Kept only to be looked up again: the device may be closed by the time the frame's turn comes.
  gx_handle device;
  std::uint64_t id;
  gx_sim_frame kind;
  // The size is taken at the trigger, so a later write to the width or height leaves a queued
  // frame as it was.
  std::int32_t width;
  std::int32_t height;
};

class gx_library {
public:
  // A program started by a test finds its cameras in GXSIM_CAMERAS: serial numbers between commas.
  gx_library() {
    const char* listed = std::getenv("GXSIM_CAMERAS");
    std::string rest = listed ? listed : "";
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      // For "A,B" this adds A and then B. An empty item between two commas gives a camera with an
      // empty serial number, while a comma at the end adds none.
      cameras.push_back({rest.substr(0, comma)});
      rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    }
  }
  ~gx_library() {
    {
      const std::lock_guard<std::mutex> hold(lock);
      // Changed under the lock, so the frame thread cannot miss it between testing its condition
      // and going to sleep.
      stopping = true;
    }
    wake.notify_all();
    // Joined while the other members still exist, as the thread uses them. Frames still queued are
    // not delivered.
    if (thread.joinable()) thread.join();
  }

  // Queues a frame for the frame thread, which it starts the first time.
  void post(const frame& made) {
    // The caller must hold the lock; the queue and the thread are touched here without taking it.
    queue.push_back(made);
    if (!thread.joinable()) thread = std::thread([this] { hand_over_frames(); });
    wake.notify_all();
  }

  camera_sim_journal journal;
  std::mutex lock;
  std::condition_variable wake;
  std::vector<gx_sim_camera> cameras;
  // A device's address is its handle, and a std::map keeps it stable while other devices open and
  // close.
  std::map<int, device> devices;  // by number, while open
  std::vector<std::string> opens;
  std::deque<gx_sim_frame> plan;
  std::deque<frame> queue;
  std::optional<frame> held;
  // Counts frame functions now running, which the lock cannot show because it is released around
  // them.
  int in_hand = 0;
  int delivered = 0;
  bool stopping = false;
  std::thread thread;

private:
  void hand_over_frames() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      wake.wait(hold, [this] { return stopping || !queue.empty(); });
      if (stopping) return;
      // Copied out before the pop, because the queue can change once the lock is released.
      const frame made = queue.front();
      queue.pop_front();
      const device* target = find(made.device);
      // A frame whose device was closed, unregistered or stopped since the trigger is dropped
      // here.
      if (!target || !target->frame_function || !target->acquiring) continue;
      const gx_frame_function function = target->frame_function;
      // Raised before the lock is released, so whoever waits for zero cannot slip in between the
      // choice of the function and its call.
      ++in_hand;
      // The frame function may call entries of this library that take the same lock.
      hold.unlock();
      deliver(made, function);
      hold.lock();
      --in_hand;
      ++delivered;
      // One condition variable serves the frame thread and those waiting for deliveries to end, so
      // all of them are woken.
      wake.notify_all();
    }
  }

  static void deliver(const frame& made, gx_frame_function function) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(made.width) * static_cast<std::size_t>(made.height));
    // In frame 25, row 2 and column 3 hold 2 + 3 + 250 = 255, and the next column wraps to 0.
    for (std::int32_t r = 0; r < made.height; ++r)
      for (std::int32_t c = 0; c < made.width; ++c)
        pixels[static_cast<std::size_t>(r) * made.width + c] = static_cast<std::uint8_t>((r + c + 10 * made.id) % 256);
    GX_FRAME_CALLBACK_PARAM record{};
    record.width = made.width;
    record.height = made.height;
    record.image_buffer = pixels.data();
    record.image_size = static_cast<std::int32_t>(pixels.size());
    // Only the reported size shrinks, as from 1310720 to 1310719; the buffer itself stays whole.
    if (made.kind == gx_sim_frame::short_one) --record.image_size;
    if (made.kind == gx_sim_frame::failed) {
      record.status = 7;
      record.image_buffer = nullptr;
      record.image_size = 0;
    }
    // The record and its pixels last only until this call returns, so the function must copy what
    // it wants to keep.
    function(&record);
  }

public:
  device* find(gx_handle handle) {
    // Compares addresses without following the handle, so a null or closed one simply finds
    // nothing. The lock must be held.
    for (auto& [number, open] : devices)
      if (&open == handle) return &open;
    return nullptr;
  }
};

gx_library& library() {
  // Made at the first use, and only once even when several threads arrive together.
  static gx_library state;
  return state;
}

void copy_text(char* field, std::size_t size, const std::string& text) {
  // The field is zeroed first, so shorter text ends in zeros; text that fills the field has no
  // ending zero, and longer text is cut.
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

gx_status update_device_list(std::uint32_t* count, std::uint32_t) {
  const std::lock_guard<std::mutex> hold(library().lock);
  *count = static_cast<std::uint32_t>(library().cameras.size());
  return 0;
}

gx_status all_device_base_info(GX_DEVICE_BASE_INFO* records, std::size_t* size) {
  gx_library& gx = library();
  const std::lock_guard<std::mutex> hold(gx.lock);
  // The size is in bytes: two cameras need room for two records. With less, nothing is written.
  if (*size < gx.cameras.size() * sizeof(GX_DEVICE_BASE_INFO)) return -1;
  for (std::size_t i = 0; i < gx.cameras.size(); ++i) {
    GX_DEVICE_BASE_INFO& record = records[i];
    record = {};
    record.accessStatus = 1;
    record.deviceClass = 3;
    copy_text(record.szVendorName, sizeof record.szVendorName, "Simulated");
    copy_text(record.szModelName, sizeof record.szModelName, "GX-SIM");
    copy_text(record.szSN, sizeof record.szSN, gx.cameras[i].sn);
    copy_text(record.szDisplayName, sizeof record.szDisplayName, "GX-SIM(" + gx.cameras[i].sn + ")");
    // The position counted from 1, which is also the content by which open_device finds the
    // camera.
    copy_text(record.szDeviceID, sizeof record.szDeviceID, std::to_string(i + 1));
  }
  return 0;
}

gx_status open_device(GX_OPEN_PARAM* open, gx_handle* handle) {
  gx_library& gx = library();
  const std::lock_guard<std::mutex> hold(gx.lock);
  // Noted before the checks, so refused attempts are listed too.
  gx.opens.push_back(
      fmt::format("{} {} {}", open->content ? open->content : "null", open->open_mode, open->access_mode));
  if (!open->content || open->open_mode != 3 || open->access_mode != 4) return -3;
  const int number = std::atoi(open->content);
  // Text that is no number becomes 0 and is refused, as is a camera already open, which makes each
  // open exclusive.
  if (number < 1 || number > static_cast<int>(gx.cameras.size()) || gx.devices.count(number)) return -4;
  device& made = gx.devices[number];
  made.number = number;
  made.integers[sensor_width] = gx.cameras[static_cast<std::size_t>(number - 1)].sensor_width;
  made.integers[sensor_height] = gx.cameras[static_cast<std::size_t>(number - 1)].sensor_height;
  // The picture starts at the full sensor size until a test's program writes another.
  made.integers[width] = made.integers[sensor_width];
  made.integers[height] = made.integers[sensor_height];
  *handle = &made;
  return 0;
}

gx_status close_device(gx_handle handle) {
  gx_library& gx = library();
  const std::lock_guard<std::mutex> hold(gx.lock);
  const device* open = gx.find(handle);
  if (!open) return -5;
  gx.devices.erase(open->number);
  return 0;
}

// The member pointer chooses the map, so one function serves both the integer and the float
// entries.
template <typename T>
gx_status read_feature(gx_handle handle, gx_feature id, T* value, std::map<gx_feature, T> device::*features) {
  gx_library& gx = library();
  const std::lock_guard<std::mutex> hold(gx.lock);
  device* open = gx.find(handle);
  if (!open) return -5;
  // Worked out at each read, so it follows the width and height: 1280 x 1024 gives 1310720.
  // Another feature never written reads as zero.
  if (id == payload_size) *value = static_cast<T>(open->integers[width] * open->integers[height]);
  else *value = ((*open).*features)[id];
  return 0;
}

template <typename T>
gx_status write_feature(gx_handle handle, gx_feature id, T value, std::map<gx_feature, T> device::*features) {
  gx_library& gx = library();
  const std::lock_guard<std::mutex> hold(gx.lock);
  device* open = gx.find(handle);
  if (!open) return -5;
  ((*open).*features)[id] = value;
  return 0;
}

gx_status float_range(gx_handle handle, gx_feature, GX_FLOAT_RANGE* range) {
  const std::lock_guard<std::mutex> hold(library().lock);
  if (!library().find(handle)) return -5;
  *range = GX_FLOAT_RANGE{0.0, 1000000.0, 1.0, "us"};
  return 0;
}

// Makes the frame of a trigger, and hands over a frame held back from the trigger before.
void trigger(gx_library& gx, device& open) {
  // The number is used up before the plan is looked at. With a missing frame planned first, the
  // next one arrives as number 2.
  const std::uint64_t id = ++open.triggers;
  gx_sim_frame kind = gx_sim_frame::complete;
  if (!gx.plan.empty()) {
    kind = gx.plan.front();
    gx.plan.pop_front();
  }
  // Thrown before the held frame is touched, so that one stays for the next trigger.
  if (kind == gx_sim_frame::thrown) throw gx_sim_foreign_failure{};
  const frame made{&open, id, kind, static_cast<std::int32_t>(open.integers[width]),
                   static_cast<std::int32_t>(open.integers[height])};
  // Emptied before this trigger's frame can take its place. With two held frames and then a
  // complete one, the second trigger posts frame 1 and the third posts 2 and 3.
  if (gx.held) gx.post(*std::exchange(gx.held, std::nullopt));
  if (kind == gx_sim_frame::held) gx.held = made;
  else if (kind != gx_sim_frame::missing) gx.post(made);
}

gx_status send_command(gx_handle handle, gx_feature id) {
  gx_library& gx = library();
  const std::lock_guard<std::mutex> hold(gx.lock);
  device* open = gx.find(handle);
  if (!open) return -5;
  if (id == acquisition_start) {
    open->acquiring = true;
    // Restarts the numbering, so the first trigger of each acquisition makes frame 1.
    open->triggers = 0;
  } else if (id == acquisition_stop) {
    open->acquiring = false;
  } else if (id == trigger_software) {
    // Refused before the plan is touched, so a trigger outside an acquisition uses up no planned
    // frame.
    if (!open->acquiring) return -6;
    trigger(gx, *open);
  }
  return 0;
}

gx_status register_capture(gx_handle handle, void*, gx_frame_function function) {
  const std::lock_guard<std::mutex> hold(library().lock);
  device* open = library().find(handle);
  if (!open) return -5;
  open->frame_function = function;
  return 0;
}

gx_status unregister_capture(gx_handle handle) {
  gx_library& gx = library();
  std::unique_lock<std::mutex> hold(gx.lock);
  device* open = gx.find(handle);
  if (!open) return -5;
  // Cleared before the wait, so no new delivery can begin while the last one finishes.
  open->frame_function = nullptr;
  // No frame function runs once it is unregistered.
  gx.wake.wait(hold, [&gx] { return gx.in_hand == 0; });
  return 0;
}

// Branches not chosen are discarded at compile time, so each call needs to fit only its own
// entry's parameters. Entries without a branch return a zero value.
template <gx_entry E, typename R, typename... A>
R act(A... a) {
  using enum gx_entry;
  if constexpr (E == GXUpdateDeviceList) return update_device_list(a...);
  else if constexpr (E == GXGetAllDeviceBaseInfo) return all_device_base_info(a...);
  else if constexpr (E == GXOpenDevice) return open_device(a...);
  else if constexpr (E == GXCloseDevice) return close_device(a...);
  else if constexpr (E == GXGetInt || E == GXGetEnum) return read_feature(a..., &device::integers);
  else if constexpr (E == GXSetInt || E == GXSetEnum) return write_feature(a..., &device::integers);
  else if constexpr (E == GXGetFloat) return read_feature(a..., &device::floats);
  else if constexpr (E == GXSetFloat) return write_feature(a..., &device::floats);
  else if constexpr (E == GXGetFloatRange) return float_range(a...);
  else if constexpr (E == GXSendCommand) return send_command(a...);
  else if constexpr (E == GXRegisterCaptureCallback) return register_capture(a...);
  else if constexpr (E == GXUnregisterCaptureCallback) return unregister_capture(a...);
  else return R();
}

// The lambdas fill the fields of gx_sim_controls by position, so their order must be that of the
// struct; they capture nothing, which lets them become plain function pointers.
const gx_sim_controls controls{
    [](const std::vector<gx_sim_camera>& cameras) {
      const std::lock_guard<std::mutex> hold(library().lock);
      library().cameras = cameras;
    },
    [](const char* name, std::int32_t status) { library().journal.fail_entry(name, status); },
    [](bool on) { library().journal.record_calls(on); },
    [] { return library().journal.take_calls(); },
    [] {
      const std::lock_guard<std::mutex> hold(library().lock);
      return library().opens;
    },
    [](const std::vector<gx_sim_frame>& plan) {
      const std::lock_guard<std::mutex> hold(library().lock);
      // Added behind what is still planned, not in its place.
      library().plan.insert(library().plan.end(), plan.begin(), plan.end());
    },
    [] {
      const std::lock_guard<std::mutex> hold(library().lock);
      return library().delivered;
    },
    [] {
      gx_library& gx = library();
      std::unique_lock<std::mutex> hold(gx.lock);
      // Both parts are needed: the queue is already empty while the last frame is still with its
      // function.
      gx.wake.wait_for(hold, std::chrono::seconds(5), [&gx] { return gx.queue.empty() && gx.in_hand == 0; });
    },
    [] {
      library().journal.reset();
      gx_library& gx = library();
      std::unique_lock<std::mutex> hold(gx.lock);
      // Emptied before the wait, so the frame thread finds nothing new to start, and the devices
      // are cleared only once no function is running.
      gx.queue.clear();
      gx.wake.wait(hold, [&gx] { return gx.in_hand == 0; });
      gx.cameras.clear();
      gx.devices.clear();
      gx.opens.clear();
      gx.plan.clear();
      gx.held.reset();
      gx.delivered = 0;
    },
};

}  // namespace

// The work is passed to the journal as a lambda, so an entry told to fail returns its status
// without touching the library's state.
#define GX_EXPORT(name, result, parameters)                                                            \
  DLL_EXPORTED result name(DLL_PARAMS parameters) {                                                    \
    return library().journal.call<result>(#name, camera_sim_journal::shown_all(DLL_ARGS parameters),  \
                                          [&] { return act<gx_entry::name, result>(DLL_ARGS parameters); }); \
  }
// The same list made the enumerators above, so each exported entry has its own.
MERCURIUS_ENTRIES(GX_EXPORT)
#undef GX_EXPORT

DLL_EXPORTED const gx_sim_controls* gxsim_controls() { return &controls; }
