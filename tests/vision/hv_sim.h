// The controls of the test build of "HVDAILT.DLL" (hvdailt_dll.cpp), exported by it as
// hvsim_controls. Its cameras are numbered from 1; BeginHVDevice hands out a handle per number and
// counts the devices begun and not ended. HVGetDeviceInfo (kind 3) reports a camera's serial number
// exactly as a test gave it, its size counting the closing zero. HVSnapShot writes 512 x 512 grey
// pixels, row r and column c holding (3r + c + n) mod 256 for the n-th snap since the reset, and
// counts the snaps that began while another one was writing into the same buffer. Every other
// entry returns 0 and writes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct hv_sim_controls {
  // The cameras connected from now on, by their serial numbers.
  void (*set_cameras)(const std::vector<std::string>& serial_numbers);
  // The entry returns the status from now on and does nothing else; 0 lets it act again.
  void (*fail_entry)(const char* name, std::int32_t status);
  // Journals every call from now on as "name(arguments)", pointers shown as "*" or "null".
  void (*record_calls)(bool on);
  // The journal so far, which starts afresh.
  std::vector<std::string> (*take_calls)();
  // Devices begun and not yet ended.
  int (*devices_open)();
  // Snaps that began while another snap was writing into the same buffer.
  int (*overlapping_snaps)();
  // No camera, no failure, no journal, counts at zero.
  void (*reset)();
};
