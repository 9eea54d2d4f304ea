// The controls of the test build of "GxIAPI.DLL" (gxiapi_dll.cpp), exported by it as
// gxsim_controls.
//
// Its cameras are numbered from 1, the index by which GXOpenDevice opens them (only so, and
// exclusively), and GXGetAllDeviceBaseInfo describes them with their serial numbers in szSN; at the
// load they are those of the environment variable GXSIM_CAMERAS (serial numbers between commas),
// for a program that a test starts. An open device keeps the integer, enumeration and float
// features written to it; it reads its sensor size from its camera and its payload size as width x
// height. While its acquisition runs, every software trigger makes the next frame: width x height
// grey pixels, row r and column c holding (r + c + 10 f) mod 256 for the frame's number f (the
// trigger's, counted from 1 at the start of the acquisition), handed to the registered frame
// function on the library's own frame thread, one frame after another. What a trigger's frame is
// can be planned. Every other entry returns 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct gx_sim_camera {
  std::string sn;  // up to 32 bytes, copied into szSN without the zero when it fills the field
  std::int64_t sensor_width = 1280;
  std::int64_t sensor_height = 1024;
};

// What the next software trigger makes of its frame.
enum class gx_sim_frame {
  complete,   // delivered at once
  missing,    // never delivered
  held,       // delivered after the following trigger, just before that trigger's own frame
  short_one,  // a buffer one byte short of width x height
  failed,     // status 7, no pixels
  thrown,     // none: the trigger itself throws an exception of the library's own, no standard one
};

// What a trigger planned `thrown` throws.
struct gx_sim_foreign_failure {};

struct gx_sim_controls {
  // The cameras connected from now on.
  void (*set_cameras)(const std::vector<gx_sim_camera>& cameras);
  // The entry returns the status from now on and does nothing else; 0 lets it act again.
  void (*fail_entry)(const char* name, std::int32_t status);
  // Journals every call from now on as "name(arguments)", pointers shown as "*" or "null".
  void (*record_calls)(bool on);
  // The journal so far, which starts afresh.
  std::vector<std::string> (*take_calls)();
  // "<content> <open mode> <access mode>" of every GXOpenDevice so far.
  std::vector<std::string> (*opens)();
  // Plans the frames of the next triggers, one each, in order; unplanned triggers get complete ones.
  void (*plan_frames)(const std::vector<gx_sim_frame>& plan);
  // Frames handed to a frame function so far.
  int (*frames_delivered)();
  // Waits until the frame thread has handed over every frame made so far (at most five seconds).
  void (*drain_frames)();
  // No camera, no failure, no journal, no plan, no device; the frame thread idle.
  void (*reset)();
};
