/*
 * Runs the Galaxy cameras with a software trigger, one picture per request. mer_init binds and
 * starts the library, probe_cameras lists the cameras and pairs them with their roles, and a
 * Mercurius then opens one by its index, centres its window on the sensor and starts the
 * acquisition. For a picture, Capture sends the trigger and waits on the frame slot, while the
 * library's frame thread runs frame_arrived, which fills the slot and wakes it. All cameras share
 * that slot, so captures run one at a time across the whole process.
 */
#include "vision/camera_mercurius.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "store/config.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The library's feature numbers, each combined with its kind.
namespace feature {
// The kind decides which call fits: 0x100003E8 is number 1000 with the integer kind and goes
// through GXGetInt or GXSetInt, while gain, 0x20001393, is number 5011 with the float kind and
// goes through set_float.
constexpr gx_feature sensor_width = 0x100003E8;
constexpr gx_feature sensor_height = 0x100003E9;
constexpr gx_feature offset_x = 0x100003EC;
constexpr gx_feature offset_y = 0x100003ED;
constexpr gx_feature width = 0x100003EE;
constexpr gx_feature height = 0x100003EF;
constexpr gx_feature payload_size = 0x100007D0;
constexpr gx_feature acquisition_mode = 0x30000BB8;
constexpr gx_feature trigger_mode = 0x30000BBD;
constexpr gx_feature trigger_source = 0x30000BC5;
constexpr gx_feature acquisition_start = 0x70000BB9;
constexpr gx_feature acquisition_stop = 0x70000BBA;
constexpr gx_feature trigger_software = 0x70000BBE;
constexpr gx_feature exposure_time = 0x20000BC1;
constexpr gx_feature gain_selector = 0x30001389;
constexpr gx_feature gain = 0x20001393;
}  // namespace feature

constexpr std::uint32_t update_timeout_ms = 1000;
constexpr std::int32_t open_by_index = 3;
constexpr std::int32_t access_exclusive = 4;
constexpr std::int64_t acquisition_continuous = 2;
constexpr std::int64_t trigger_on = 1;
constexpr std::int64_t trigger_from_software = 0;
constexpr std::int64_t gain_of_all_channels = 0;
constexpr auto grab_timeout = std::chrono::seconds(1);

camera_pairing mer_pairing;

// The one frame slot of all Galaxy cameras. Every frame that arrives, of whichever camera and
// trigger, replaces the image (a good one) and the status; `arrived` tells the capture that waits
// that a frame, not a spurious wake-up, ended its wait.
struct frame_slot_t {
  // Held for a whole Capture, so that two captures never wait for the same slot. Taken before
  // frame_lock.
  std::mutex capture_lock;
  // Guards image, status and arrived; the waiting capture gives it up so that frame_arrived can
  // write them.
  std::mutex frame_lock;
  std::condition_variable frame_cond;
  cv::Mat image;
  gx_status status = 0;
  bool arrived = false;
};
frame_slot_t& frame_slot() {
  // Built on first use, which the language makes safe between threads, and shared by the captures
  // and the frame thread.
  static frame_slot_t slot;
  return slot;
}

// The arguments fill the placeholders in order, {1} first. The prefix is joined on before
// translate_format, which therefore gets the whole sentence with its placeholders still open.
[[noreturn]] void raise_problem(const std::string& text, const std::vector<std::string>& arguments = {}) {
  BOT_THROW(BE_GENERIC, translate_format("Found a camera problem: " + text, arguments));
}

// The text needs a {1}, where the status goes.
void check(gx_status status, const char* text) {
  if (status != 0) raise_problem(text, {std::to_string(status)});
}

// A text field of a camera record, read no further than the field even without its zero.
template <std::size_t N>
std::string record_text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

void log_record(std::size_t i, const GX_DEVICE_BASE_INFO& record) {
  BOT_LOG(debug) << fmt::format("accessStatus[{}]: {}.", i, record.accessStatus);
  BOT_LOG(debug) << fmt::format("deviceClass[{}]: {}.", i, record.deviceClass);
  // Two hex digits per byte without separators, 496 digits for the 248 bytes.
  BOT_LOG(debug) << fmt::format("reserved[{}]: {:02x}.", i, fmt::join(record.reserved, ""));
  BOT_LOG(debug) << fmt::format("szDeviceID[{}]: {}.", i, record_text(record.szDeviceID));
  BOT_LOG(debug) << fmt::format("szDisplayName[{}]: {}.", i, record_text(record.szDisplayName));
  BOT_LOG(debug) << fmt::format("szModelName[{}]: {}.", i, record_text(record.szModelName));
  BOT_LOG(debug) << fmt::format("szSN[{}]: {}.", i, record_text(record.szSN));
  BOT_LOG(debug) << fmt::format("szUserID[{}]: {}.", i, record_text(record.szUserID));
  BOT_LOG(debug) << fmt::format("szVendorName[{}]: {}.", i, record_text(record.szVendorName));
}

// Reads a float feature's range and value (the range is not used), then writes the value that
// `choose` gives; "<label> get: " and "<label> set: " with the values and the note are logged.
template <typename Choose>
void set_float(gx_handle device, gx_feature id, const char* label, Choose choose, const std::string& note = "") {
  GX_FLOAT_RANGE range{};
  check(api_mercurius.GXGetFloatRange(device, id, &range), "GXGetFloatRange() failed, code: {1}.");
  double current = 0.0;
  check(api_mercurius.GXGetFloat(device, id, &current), "GXGetFloat() failed, code: {1}.");
  BOT_LOG(debug) << label << " get: " << current;
  // Runs after the reads and before the write, so if choose raises, the feature keeps its old
  // value.
  const double value = choose();
  BOT_LOG(debug) << label << " set: " << value << note;
  check(api_mercurius.GXSetFloat(device, id, value), "GXSetFloat() failed, code: {1}.");
}

}  // namespace

namespace mer {

int mer_init() {
  scope_tracer tracer("mer::mer_init");
  if (!api_mercurius_load()) BOT_THROW(BE_GENERIC, "Failed to load galaxy dll.");
  BOT_LOG(debug) << "init mercurius.";
  // Needs the bound table, as the call of an unbound slot raises.
  if (api_mercurius.GXInitLib() != 0) raise_problem("GXInitLib() failed.");
  return 0;
}

int mer_uninit() {
  scope_tracer tracer("mer::mer_uninit");
  // Has to come before the unload, which unbinds this very slot. If it fails, the library stays
  // loaded and the pairing is kept.
  if (api_mercurius.GXCloseLib() != 0) raise_problem("GXCloseLib() failed.");
  api_mercurius_unload();
  mer_pairing = {};
  return 0;
}

void probe_cameras() {
  scope_tracer tracer("mer::probe_cameras");
  BOT_LOG(debug) << "probing usb30 cameras";
  std::uint32_t count = 0;
  if (api_mercurius.GXUpdateDeviceList(&count, update_timeout_ms) != 0) raise_problem("GXUpdateDeviceList() failed.");
  BOT_LOG(debug) << fmt::format("found camera(s): {}.", count);

  std::vector<GX_DEVICE_BASE_INFO> records(count);
  // The size is given in bytes, not records: two cameras make 1344.
  std::size_t size = records.size() * sizeof(GX_DEVICE_BASE_INFO);
  if (api_mercurius.GXGetAllDeviceBaseInfo(records.data(), &size) != 0)
    raise_problem("GXGetAllDeviceBaseInfo() failed.");
  std::vector<found_camera> found;
  for (std::size_t i = 0; i < records.size(); ++i) {
    log_record(i, records[i]);
    // The index counts from 1 because Open hands it to the library that way: records[0] becomes
    // camera 1.
    found.push_back({static_cast<int>(i + 1), record_text(records[i].szSN)});
  }
  if (found.size() > 2) BOT_LOG(debug) << fmt::format("found {} usb30 cameras", found.size());
  if (found.size() == 2) BOT_LOG(debug) << "found 2 usb30 cameras";
  pair_cameras(found, mer_pairing);
  // Checked only after both roles were tried; a role that is not mounted as "usb" may stay empty.
  if (!mer_pairing.carried && conf_camera_carried_mounted() == "usb")
    BOT_THROW(BE_GENERIC, "Carried camera is not found.");
  if (!mer_pairing.fixed && conf_camera_fixed_mounted() == "usb") BOT_THROW(BE_GENERIC, "Fixed camera is not found.");
}

IAdvCam* new_camera(int index, unsigned width, unsigned height) {
  scope_tracer tracer("mer::new_camera");
  return new Mercurius(index, width, height);
}

std::optional<int> fixed_camera_index() { return role_index(mer_pairing.fixed); }
std::optional<int> carried_camera_index() { return role_index(mer_pairing.carried); }
std::optional<std::string> fixed_camera_sn() { return role_sn(mer_pairing.fixed); }
std::optional<std::string> carried_camera_sn() { return role_sn(mer_pairing.carried); }

int exposure_for_scenario(const std::string& scenario) { return scenario_exposure(scenario); }

const cam_dll_table_t& dll_table() {
  // Positional, so the order must match the fields of cam_dll_table_t; swapped fixed and carried
  // queries would still compile.
  static const cam_dll_table_t table{mer_init, mer_uninit, probe_cameras, new_camera,
                                     fixed_camera_index, carried_camera_index, fixed_camera_sn, carried_camera_sn};
  return table;
}

// Copies the frame into the slot under frame_lock, since the library's buffer is gone once this
// returns, and then wakes the waiting Capture.
void frame_arrived(GX_FRAME_CALLBACK_PARAM* frame) {
  if (!frame) return;
  frame_slot_t& slot = frame_slot();
  const std::lock_guard<std::mutex> hold(slot.frame_lock);
  slot.status = frame->status;
  if (slot.status == 0) {
    // Counts the whole rows that the buffer holds: 307200 bytes at width 640 give 480 rows, and
    // one byte less gives 479, too few for a height of 480. Dividing avoids the 32-bit overflow
    // that width times height could cause, and the test of width before it rules out a division by
    // zero.
    const bool complete = frame->image_buffer && frame->width > 0 && frame->height > 0 &&
                          frame->image_size / frame->width >= frame->height;
    if (complete) {
      // Wraps the library's buffer without copying; the cast is needed because cv::Mat takes a
      // non-const pointer, but the pixels are only read.
      const cv::Mat grey(frame->height, frame->width, CV_8UC1, const_cast<void*>(frame->image_buffer));
      // Reuses the memory of slot.image when the size is unchanged, which is why Capture hands out
      // a clone.
      cv::cvtColor(grey, slot.image, cv::COLOR_GRAY2BGR);
    } else {
      // Replaces the library's 0 and leaves the previous image alone. The value must not be 0, or
      // Capture would return that older image.
      slot.status = frame_too_small;
    }
  }
  // Set for bad frames too, so that the waiting capture fails at once with the status instead of
  // running into the timeout.
  slot.arrived = true;
  // One wake-up is enough, as capture_lock admits a single waiter.
  slot.frame_cond.notify_one();
}

}  // namespace mer

Mercurius::Mercurius(std::int32_t index, std::uint32_t width, std::uint32_t height)
    : m_index(index), m_width(width), m_height(height) {}

int Mercurius::Open() {
  std::uint32_t count = 0;
  // Refreshes the library's list first, because the camera is opened by its place in it.
  const gx_status listed = api_mercurius.GXUpdateDeviceList(&count, update_timeout_ms);
  // An empty list is an error as well, reported with code 0 when the call itself succeeded.
  if (listed != 0 || count == 0) raise_problem("GXUpdateDeviceList() failed, code: {1}.", {std::to_string(listed)});
  if (m_index <= 0) raise_problem("Daheng camera index error: index == {1}.", {std::to_string(m_index)});
  BOT_LOG(debug) << "opening camera: " << m_index;

  // Must outlive GXOpenDevice: the open record only points into this string.
  const std::string content = std::to_string(m_index);
  GX_OPEN_PARAM open{content.c_str(), open_by_index, access_exclusive};
  const gx_status opened = api_mercurius.GXOpenDevice(&open, &m_handle);
  if (opened != 0)
    raise_problem("GXOpenDevice() failed, code: {1}. with camera id: {2}", {std::to_string(opened), content});

  std::int64_t sensor_width = 0;
  std::int64_t sensor_height = 0;
  check(api_mercurius.GXGetInt(m_handle, feature::sensor_width, &sensor_width), "GXGetInt() failed, code: {1}.");
  check(api_mercurius.GXGetInt(m_handle, feature::sensor_height, &sensor_height), "GXGetInt() failed, code: {1}.");
  // Half of what the window leaves over goes to each side: a sensor 1292 wide with a window of 640
  // gives 326, and 966 high with 480 gives 243.
  std::int64_t ox = (sensor_width - static_cast<std::int64_t>(m_width)) / 2;
  std::int64_t oy = (sensor_height - static_cast<std::int64_t>(m_height)) / 2;
  BOT_LOG(debug) << "width:" << sensor_width << "/" << m_width << "/" << ox;
  BOT_LOG(debug) << "height:" << sensor_height << "/" << m_height << "/" << oy;
  // The sensor takes offsets only in steps of 16 across and 2 down.
  const std::int64_t aligned_x = ox & 0xFFFFFFF0;
  // Clearing the low bits rounds down, 326 to 320 and 243 to 242, so the window sits at most 15
  // pixels left of and 1 above the centre. That is only logged, not refused.
  if (aligned_x != ox) BOT_LOG(warning) << "ox != ox & 0xfffffff0";
  ox = aligned_x;
  const std::int64_t aligned_y = oy & 0xFFFFFFFE;
  if (aligned_y != oy) BOT_LOG(warning) << "oy != oy & 0xfffffffe";
  oy = aligned_y;

  // The order matters. The offsets go to 0 first so that the new size fits wherever the last
  // window stood: an old offset of 320 on a sensor 1292 wide would leave room for only 972
  // columns. The real offsets come last, once the size they must fit with is set.
  const std::pair<gx_feature, std::int64_t> region[] = {
      {feature::offset_x, 0}, {feature::offset_y, 0}, {feature::width, m_width},
      {feature::height, m_height}, {feature::offset_x, ox}, {feature::offset_y, oy},
  };
  for (const auto& [id, value] : region)
    check(api_mercurius.GXSetInt(m_handle, id, value), "GXSetInt() failed, code: {1}.");

  // The acquisition keeps running, but with the trigger on and taken from software the camera
  // waits for the command that Capture sends.
  api_mercurius.GXSetEnum(m_handle, feature::acquisition_mode, acquisition_continuous);
  api_mercurius.GXSetEnum(m_handle, feature::trigger_mode, trigger_on);
  api_mercurius.GXSetEnum(m_handle, feature::trigger_source, trigger_from_software);
  std::int64_t mode = 0;
  check(api_mercurius.GXGetEnum(m_handle, feature::acquisition_mode, &mode), "GXGetEnum() failed, code: {1}.");
  check(api_mercurius.GXGetEnum(m_handle, feature::trigger_mode, &mode), "GXGetEnum() failed, code: {1}.");

  std::int64_t payload = 0;
  const gx_status sized = api_mercurius.GXGetInt(m_handle, feature::payload_size, &payload);
  // The payload size is only checked to be positive; frame_arrived goes by the size that comes
  // with each frame.
  if (sized != 0 || payload <= 0) raise_problem("GXGetInt() failed, code: {1}.", {std::to_string(sized)});

  // Registered before the acquisition starts, so that no frame comes without a receiver. The user
  // pointer is null because frame_arrived needs no driver, only the shared slot.
  check(api_mercurius.GXRegisterCaptureCallback(m_handle, nullptr, mer::frame_arrived),
        "GXRegisterCaptureCallback() failed, code: {1}.");
  check(api_mercurius.GXSendCommand(m_handle, feature::acquisition_start), "GXSendCommand() failed, code: {1}.");
  return 0;
}

int Mercurius::UseScenario(const std::string& scenario) {
  // Has to precede the gain, which applies to the channels selected here.
  check(api_mercurius.GXSetEnum(m_handle, feature::gain_selector, gain_of_all_channels),
        "GXSetEnum() failed, code: {1}.");
  const auto gain = [&scenario] {
    const auto& gains = conf_mercurius_senario_gain();
    const auto entry = gains.find(scenario);
    // A scenario without a configured gain gets 12.0 rather than an error.
    return entry == gains.end() ? 12.0 : entry->second;
  };
  set_float(m_handle, feature::gain, "GX_FLOAT_GAIN", gain, " for " + scenario);
  const auto exposure = [&scenario] { return static_cast<double>(mer::exposure_for_scenario(scenario)); };
  // The exposure comes second, so a name that scenario_exposure refuses raises when the gain has
  // already been written.
  set_float(m_handle, feature::exposure_time, "GX_FLOAT_EXPOSURE_TIME", exposure);
  return 0;
}

int Mercurius::Close() {
  BOT_LOG(debug) << "~stop";
  // Never opened or already closed, so Close may be repeated.
  if (!m_handle) return 0;
  // Undoes Open in reverse: stop the frames, remove the frame function, then close the device.
  // Each failure raises with m_handle still set, so another Close starts again from the stop.
  if (api_mercurius.GXSendCommand(m_handle, feature::acquisition_stop) != 0) raise_problem("GXSendCommand() failed.");
  check(api_mercurius.GXUnregisterCaptureCallback(m_handle), "GXUnregisterCaptureCallback() failed, code: {1}.");
  if (api_mercurius.GXCloseDevice(m_handle) != 0) raise_problem("GXCloseDevice() failed.");
  m_handle = nullptr;
  return 0;
}

cv::Mat Mercurius::Capture() {
  frame_slot_t& slot = frame_slot();
  const std::lock_guard<std::mutex> capturing(slot.capture_lock);
  // Held from the reset until the wait begins, so the frame of this trigger cannot be stored
  // before Capture is ready for it; the wait releases it for the frame thread.
  std::unique_lock<std::mutex> hold(slot.frame_lock);
  const auto start = std::chrono::steady_clock::now();
  // Clears what an earlier frame left behind, which would otherwise end the wait at once.
  slot.status = -1;
  slot.arrived = false;

  const gx_status triggered = api_mercurius.GXSendCommand(m_handle, feature::trigger_software);
  if (triggered != 0) raise_problem("Grab failed, code: {1}.", {std::to_string(triggered)});
  // Counted from after the trigger was sent, so a slow command does not shorten the wait for the
  // frame.
  const auto deadline = std::chrono::steady_clock::now() + grab_timeout;
  // The result is the predicate's value, so a frame stored just as the time runs out still counts.
  if (!slot.frame_cond.wait_until(hold, deadline, [&slot] { return slot.arrived; })) raise_problem("Grab timed out");
  if (slot.status != 0) raise_problem("Grab failed, code: {1}.", {std::to_string(slot.status)});
  const auto used = std::chrono::steady_clock::now() - start;
  // In microseconds and including the sending of the trigger: 2.5 ms is logged as 2500.
  BOT_LOG(trace) << "grab used: " << std::chrono::duration_cast<std::chrono::microseconds>(used).count();
  // Copied while frame_lock is still held, as the next frame may overwrite slot.image in place.
  return slot.image.clone();
}
