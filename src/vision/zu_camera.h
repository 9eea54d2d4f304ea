// The machine's cameras and what they are made of: the camera driver interface `IAdvCam` with the
// two drivers that need no vendor library (`CFakeCam`, `CWebcam`), the table `cam_dll_table`
// through which the boot, the machine cameras and the two vendor camera libraries meet, the pieces
// both vendor libraries share (the exposure of a scenario, the pairing of the connected cameras
// with their roles), and `CZuCamera`, the base of the carried and the fixed machine camera.
//
// Threads: the table is written once by the boot before other threads use it and only read
// afterwards. A machine camera is opened and closed by the thread that opens and uninitialises the
// machine; its scenario, light and captures come through the vision object, which serialises them.
// The cameras take no locks of their own; the synthetic drivers share one random engine under its
// own lock.
#pragma once

#include "machine/backend.h"

#include <opencv2/core/mat.hpp>
#include <opencv2/videoio.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class visiton_t;

// ---- camera drivers -----------------------------------------------------------------------------------

// A camera driver, owned by the machine camera that made it: Open, then any number of UseScenario
// and Capture, then Close, then deletion. Open, UseScenario and Close return 0 and raise botex
// BE_GENERIC on failure.
struct IAdvCam {
  virtual ~IAdvCam() = default;
  virtual std::string Kind() = 0;
  virtual int Open() = 0;
  // The scenario by its name ("socket_cell", "footprint", ...).
  virtual int UseScenario(const std::string& scenario) = 0;
  virtual int Close() = 0;
  // One picture, an image of the caller's own.
  virtual cv::Mat Capture() = 0;
};

// The synthetic camera: every picture is 512 x 512 with three 8-bit channels, white but for a
// filled 128 x 128 square of (10, 10, 10) whose centre lies within 6 pixels of (256, 256) on each
// axis and whose angle lies within 20 degrees either way. The five draws of a picture come from the
// process-wide engine in one go, so the sequence of pictures after the start is always the same.
class CFakeCam : public IAdvCam {
public:
  std::string Kind() override { return "Fake"; }
  int Open() override { return 0; }
  int UseScenario(const std::string&) override { return 0; }
  int Close() override { return 0; }
  cv::Mat Capture() override;
};

// The webcam: video device 0 through OpenCV's V4L2 back end. Open returns -1 when the
// device does not open, and the failure shows at the first capture; a capture while the device is
// not open raises BE_GENERIC "webcam is not opened.".
class CWebcam : public IAdvCam {
public:
  std::string Kind() override { return "Webcam"; }
  int Open() override;
  int UseScenario(const std::string&) override { return 0; }
  int Close() override;
  cv::Mat Capture() override;

private:
  cv::VideoCapture m_capture;
};

// ---- the camera library ---------------------------------------------------------------------------------

// The camera library in use: bound once by the boot when a camera is mounted on "usb" (the HV1351
// set on the models whose row names it, the Galaxy set on every other model), empty otherwise. The
// bootstrap calls init and probe_cameras, the shutdown uninit; a machine camera on "usb" takes its
// index and makes its driver through it.
struct cam_dll_table_t {
  std::function<int()> init;
  std::function<int()> uninit;
  std::function<void()> probe_cameras;
  // A driver, not yet opened, for the device index and the configured picture size; the caller owns it.
  std::function<IAdvCam*(int index, unsigned width, unsigned height)> new_camera;
  std::function<std::optional<int>()> fixed_index;
  std::function<std::optional<int>()> carried_index;
  std::function<std::optional<std::string>()> fixed_sn;
  std::function<std::optional<std::string>()> carried_sn;
};
extern cam_dll_table_t cam_dll_table;

// The exposure value of a vision scenario: the option "vision_scenario_<name>_et" of the ten
// scenarios; BE_GENERIC "No such scenario." (translated) for any other name, "none" too.
int scenario_exposure(const std::string& scenario);

// A camera that a library's probe found: its device index (counted from 1) and serial number.
struct found_camera {
  int index = 0;
  std::string sn;
};
// The connected cameras paired with the carried and the fixed role.
struct camera_pairing {
  std::optional<found_camera> carried;
  std::optional<found_camera> fixed;
};
// Pairs the found cameras, in ascending index, with camera_carried_sn and camera_fixed_sn (exact
// texts) by their number: of three or more each role takes the last camera of its serial number
// (one camera may take both); of two the carried serial number alone decides, and the other camera
// is the fixed one; one camera is the carried one when it has the carried serial number, else the
// fixed one. A role without a match keeps what it had. Logs the configured serial numbers and every
// camera (three or more) and then the serial number each role has ("empty" without).
void pair_cameras(const std::vector<found_camera>& found, camera_pairing& pairing);
// The serial number of a role, "empty" when it has none.
std::string paired_sn(const std::optional<found_camera>& role);
// The index and the serial number of a role, nothing when it has none.
std::optional<int> role_index(const std::optional<found_camera>& role);
std::optional<std::string> role_sn(const std::optional<found_camera>& role);

// ---- machine cameras -------------------------------------------------------------------------------------

// What makes a machine camera the carried or the fixed one: its configuration keys and texts.
struct camera_wiring {
  const char* name;                    // "Carried", "Fixed"
  std::string (*size)();               // "1024x1024", "640X480", "640 480"
  std::string (*kind)();               // "usb", "fake" or "webcam"
  std::function<std::optional<int>()> cam_dll_table_t::*index;
  std::int32_t (*light_output)();      // the motion-card output of the camera's light
  const char* kind_error;              // with {1} for the configured kind
};

// A machine camera: closed (no driver) when made, open from Open to Close. The derived classes
// (zu_carried_camera.h, zu_fixed_camera.h) give only their wiring.
class CZuCamera : public CBackEnd<int> {
public:
  // Parses the size (split at every 'x', 'X' and blank: exactly two pieces, else BE_GENERIC
  // "abnormal camera size."; the pieces read as conv::stoi reads them, a negative one refused like
  // a wrong count), makes the driver of the configured kind (exactly "webcam", "fake" or "usb"; any
  // other kind raises the wiring's kind text) and opens it. Its result is ignored; a driver whose
  // Open raised stays, so that Close closes it. A "usb" camera needs the bound library and a
  // paired device: BE_GENERIC "camera dll is not found." or "<name> camera is not paired with a
  // connected camera." Opening an open camera does nothing. 0.
  virtual int Open();
  // Closes and deletes the driver; a closed camera does nothing. A driver whose Close raised stays. 0.
  virtual int Close();
  // The driver's answer; BE_GENERIC "<name> camera is not open." while closed.
  virtual int UseScenario(const std::string& scenario);
  // Writes the light's output, 1 or 0, unless it is already so; the card's status, 0 when nothing
  // was written.
  virtual int Light(bool on);
  // True when the light's output reads 1.
  virtual bool IsLightOn();
  virtual const std::string& Name() const { return m_name; }
  // The open driver, null while closed.
  IAdvCam* Driver() const { return m_driver.get(); }

  // Cuts a template of width x height from the middle of a grey picture of the camera and makes it
  // the target's template; with logger_severity 0 the picture and the template are also written to
  // "<seconds>.capture.jpg" and "<seconds>.templ.jpg" in the output directory. A template that
  // does not fit the picture raises OpenCV's error and leaves the target as it was. 0.
  int Train(const std::shared_ptr<visiton_t>& target, int width, int height);

  ~CZuCamera() override;

protected:
  explicit CZuCamera(const camera_wiring& wiring);

private:
  std::unique_ptr<IAdvCam> make_driver();

  const camera_wiring& m_wiring;
  const std::string m_name;
  std::unique_ptr<IAdvCam> m_driver;
};
