// The Galaxy (USB3) cameras of every model whose row does not name the HV1351 library: the Galaxy
// set of the camera library table (mer::) and the camera driver Mercurius over api_mercurius.
//
// A Mercurius runs in continuous acquisition with software trigger: a capture sends one trigger
// and waits up to one second for a frame, which the library hands to mer::frame_arrived on its own
// frame thread. Frames are not matched to triggers (the library's frame record says nothing of
// the trigger or the camera): the first frame that arrives while a capture waits ends the capture,
// a late frame of an earlier trigger or of the other camera too, and a frame that arrives while
// no capture waits only replaces the slot's picture.
//
// Threads: init, the probe and uninit run on the bootstrap and shutdown thread; Open, UseScenario
// and Close on the caller's thread without a lock of their own. Captures of all Galaxy cameras run
// one at a time under the process-wide capture lock, which is taken before the frame lock; the
// frame function takes only the frame lock.
//
// Failures are botex BE_GENERIC {"info": text}; the texts beginning with "Found a camera problem: "
// and "No such scenario." pass the translation catalogue, then {1} is the status or the index and
// {2} the index text.
#pragma once

#include "vision/api_mercurius.h"
#include "vision/zu_camera.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mer {

// Loads the library ("Failed to load galaxy dll." when the load reports false) and starts it. 0.
int mer_init();
// Stops the library (a failure keeps it loaded) and releases it; the cameras found are forgotten
// with it. 0.
int mer_uninit();
// Enumerates the connected cameras, logs every field of their records and pairs them with their
// roles (pair_cameras); then "Carried camera is not found." when camera_carried_mounted is "usb"
// and no camera is the carried one, and "Fixed camera is not found." likewise.
void probe_cameras();
// A Mercurius for the index (from 1) and the size, no device open; the caller owns it.
IAdvCam* new_camera(int index, unsigned width, unsigned height);
std::optional<int> fixed_camera_index();
std::optional<int> carried_camera_index();
std::optional<std::string> fixed_camera_sn();
std::optional<std::string> carried_camera_sn();
// scenario_exposure.
int exposure_for_scenario(const std::string& scenario);
// The eight functions above as the camera library table binds them.
const cam_dll_table_t& dll_table();
// The frame function handed to the library.
void frame_arrived(GX_FRAME_CALLBACK_PARAM* frame);

// The frame status a capture reports for a frame whose buffer holds fewer than width x height
// bytes (or none): its pixels are not read.
inline constexpr gx_status frame_too_small = -2;

}  // namespace mer

class Mercurius : public IAdvCam {
public:
  Mercurius(std::int32_t index, std::uint32_t width, std::uint32_t height);
  std::string Kind() override { return "Mercurius"; }
  // Opens the device by index, sets the region of interest of the requested size centred on the
  // sensor (offset x a multiple of 16, offset y of 2), continuous acquisition with software trigger,
  // registers the frame function and starts the acquisition. A failure keeps the device open. 0.
  int Open() override;
  // The scenario's gain (mercurius_senario_gain, 12.0 without an entry) and exposure. 0.
  int UseScenario(const std::string& scenario) override;
  // Stops the acquisition, unregisters the frame function and closes the device; a camera without
  // a device does nothing. A failure keeps the device. 0.
  int Close() override;
  // One trigger and its frame, within one second ("Found a camera problem: Grab timed out"); a
  // failed trigger or a failed or short frame raises "Found a camera problem: Grab failed, code:
  // {1}.". The picture has three channels and is the caller's own.
  cv::Mat Capture() override;

private:
  const std::int32_t m_index;
  gx_handle m_handle = nullptr;
  const std::uint32_t m_width;
  const std::uint32_t m_height;
};
