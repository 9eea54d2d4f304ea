/*
 * Lists the HV1351 cameras, pairs them with their two roles and grabs single grey frames from
 * them. hv_init has to bind the entry table first; probe_cameras then begins each device briefly
 * to read its serial number and leaves the pairing in hv_pairing, which the index and serial
 * number queries read. A CAdvCameraHV1351 begins its own device in Open and keeps the handle and
 * one frame buffer until Close. Capture lets the library fill that buffer and returns a converted
 * copy.
 */
#include "vision/camera_hv1351.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "store/config.h"

#include <boost/algorithm/string/trim.hpp>
#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <vector>

namespace {

constexpr int frame_side = 512;
constexpr std::int32_t serial_number_info = 3;

std::mutex hv_lock;
// Keyed by device number, so that pair_cameras receives the cameras in ascending order.
std::map<int, std::string> hv_found_cameras;
camera_pairing hv_pairing;

[[noreturn]] void raise_status_failure() {
  BOT_THROW(BE_GENERIC, translate_str("Botex") + " / " + translate_str("status != STATUS_OK"));
}

// A temporary handle of one device, ended whatever happens while it is read.
class probe_device {
public:
  explicit probe_device(int number) {
    // A failed begin throws out of the constructor, so the destructor does not run and no device
    // is ended that never began.
    if (api_hv1351.BeginHVDevice(number, &m_handle) != 0) raise_status_failure();
  }
  ~probe_device() { api_hv1351.EndHVDevice(m_handle); }
  probe_device(const probe_device&) = delete;
  probe_device& operator=(const probe_device&) = delete;
  hv_handle handle() const { return m_handle; }

private:
  hv_handle m_handle = nullptr;
};

// Asks twice: the call with a null buffer yields only the size, the second fills a buffer of that
// size.
std::string serial_number_of(int number) {
  const probe_device device(number);
  std::int32_t size = 0;
  // A negative size would turn into a huge allocation once cast to size_t.
  if (api_hv1351.HVGetDeviceInfo(device.handle(), serial_number_info, nullptr, &size) != 0 || size < 0)
    raise_status_failure();
  // The extra byte keeps the buffer non-empty for a size of 0 and leaves a zero behind a text that
  // fills its whole size.
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
  if (api_hv1351.HVGetDeviceInfo(device.handle(), serial_number_info, buffer.data(), &size) != 0)
    raise_status_failure();
  // The text ends at the size reported, or at its zero; never beyond the buffer.
  const std::size_t reported = std::min(static_cast<std::size_t>(std::max(size, 0)), buffer.size());
  // The second call may have changed size: with a buffer of 9 bytes, -1 counts as 0 and 20 as 9,
  // and "AB12" followed by a zero gives 4 characters.
  return std::string(buffer.data(), strnlen(buffer.data(), reported));
}

[[noreturn]] void raise_not_found(const char* role) {
  BOT_THROW(BE_GENERIC, fmt::format("{};\ncarried: {}[{}], fixed: {};", role, paired_sn(hv_pairing.carried),
                                    conf_camera_carried_sn(), paired_sn(hv_pairing.fixed)));
}

}  // namespace

namespace hv {

int hv_init() {
  scope_tracer tracer("hv::hv_init");
  if (!api_hv1351_load()) BOT_THROW(BE_GENERIC, "Failed to load hv dll.");
  return 0;
}

int hv_uninit() {
  scope_tracer tracer("hv::hv_uninit");
  api_hv1351_unload();
  hv_found_cameras.clear();
  hv_pairing = {};
  return 0;
}

void probe_cameras() {
  scope_tracer tracer("hv::probe_cameras");
  std::int32_t total = 0;
  if (api_hv1351.HVGetDeviceTotal(&total) != 0)
    BOT_THROW(BE_GENERIC, translate_str("Botex") + " / " + translate_str("HVGetDeviceTotal != STATUS_OK"));
  // Device numbers count from 1, so a total of 2 reads devices 1 and 2, and a total of 0 goes
  // straight to the pairing with what the map holds.
  for (int number = 1; number <= total; ++number) {
    const std::string text = serial_number_of(number);
    BOT_LOG(debug) << "Camera Serial Number is [" << text << "] at : " << number;
    hv_found_cameras[number] = boost::algorithm::trim_copy(text);
  }
  std::vector<found_camera> found;
  for (const auto& [number, sn] : hv_found_cameras) found.push_back({number, sn});
  pair_cameras(found, hv_pairing);
  // A role that is not mounted as "usb" may stay empty. When both are missing, the error names the
  // fixed camera.
  if (!hv_pairing.fixed && conf_camera_fixed_mounted() == "usb") raise_not_found("Fixed camera is not found");
  if (!hv_pairing.carried && conf_camera_carried_mounted() == "usb") raise_not_found("Carried camera is not found");
}

IAdvCam* new_camera(int index, unsigned width, unsigned height) {
  scope_tracer tracer("hv::new_camera");
  return new CAdvCameraHV1351(index, width, height);
}

std::optional<int> fixed_camera_index() { return role_index(hv_pairing.fixed); }
std::optional<int> carried_camera_index() { return role_index(hv_pairing.carried); }
std::optional<std::string> fixed_camera_sn() { return role_sn(hv_pairing.fixed); }
std::optional<std::string> carried_camera_sn() { return role_sn(hv_pairing.carried); }

int exposure_for_scenario(const std::string& scenario) { return scenario_exposure(scenario); }

const cam_dll_table_t& dll_table() {
  // The order must match the fields of cam_dll_table_t: the fixed and carried queries have the
  // same types, so swapping them would still compile.
  static const cam_dll_table_t table{hv_init, hv_uninit, probe_cameras, new_camera,
                                     fixed_camera_index, carried_camera_index, fixed_camera_sn, carried_camera_sn};
  return table;
}

}  // namespace hv

CAdvCameraHV1351::CAdvCameraHV1351(int number, unsigned width, unsigned height)
    : m_number(number), m_width(width), m_height(height) {}

int CAdvCameraHV1351::Open() {
  const std::lock_guard<std::mutex> hold(hv_lock);
  // Keeps a capture on another thread from using the buffer while it is replaced.
  const std::lock_guard<std::mutex> capturing(m_capture);
  // One byte per pixel, 262144 in all. It comes before the device is begun, so a failed allocation
  // leaves no newly begun device behind; nothrow lets the null check raise the translated text.
  m_buffer.reset(new (std::nothrow) std::uint8_t[frame_side * frame_side]);
  if (!m_buffer) BOT_THROW(BE_GENERIC, translate_str("No enough memory."));
  if (api_hv1351.BeginHVDevice(m_number, &m_handle) != 0) BOT_THROW(BE_GENERIC, translate_str("status != STATUS_OK"));
  return 0;
}

int CAdvCameraHV1351::UseScenario(const std::string& scenario) {
  const std::lock_guard<std::mutex> hold(hv_lock);
  api_hv1351.HVSetResolution(m_handle, 1);
  api_hv1351.HVSetOutputWindow(m_handle, 64, 0, frame_side, frame_side);
  api_hv1351.HVADCControl(m_handle, 0, 1);
  for (std::uint8_t item = 16; item <= 19; ++item) api_hv1351.HVAGCControl(m_handle, item, 8);
  api_hv1351.HVSetBlanking(m_handle, 0, 0);
  api_hv1351.HVSetSnapSpeed(m_handle, conf_camera_speed());
  api_hv1351.HVAECControl(m_handle, 1, hv::exposure_for_scenario(scenario));
  return 0;
}

int CAdvCameraHV1351::Close() {
  const std::lock_guard<std::mutex> hold(hv_lock);
  const std::lock_guard<std::mutex> capturing(m_capture);
  // A null handle means never begun or already ended, so Close may be repeated.
  if (m_handle) {
    if (api_hv1351.EndHVDevice(m_handle) != 0) BOT_THROW(BE_GENERIC, translate_str("status != STATUS_OK"));
    m_handle = nullptr;
  }
  m_buffer.reset();
  return 0;
}

cv::Mat CAdvCameraHV1351::Capture() {
  const std::lock_guard<std::mutex> capturing(m_capture);
  // Close frees the buffer, so this also stops a capture after Close.
  if (!m_buffer) BOT_THROW(BE_GENERIC, translate_str("Internal camera memory issue;"));
  std::uint8_t* buffers[] = {m_buffer.get()};
  if (api_hv1351.HVSnapShot(m_handle, buffers, 1) != 0)
    BOT_THROW(BE_GENERIC, translate_str("Failed to capture image."));
  // Only a view of m_buffer; cvtColor writes into memory of its own, so the returned picture
  // survives the next snap.
  const cv::Mat grey(frame_side, frame_side, CV_8UC1, m_buffer.get());
  cv::Mat picture;
  cv::cvtColor(grey, picture, cv::COLOR_GRAY2BGR);
  return picture;
}
