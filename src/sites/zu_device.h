// The programmer-device client. site_profiles records, per kind of device-server call and per
// device, when each call was entered, started (per-device lock taken) and ended; the machine
// uninitialisation reports them once every device call has ended, so they are read without a lock.
// Filled by the programmer-device client; until then nothing is recorded.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Milliseconds since 1970-01-01 UTC.
struct site_call_record {
  std::int64_t end = 0;
  std::int64_t start = 0;
  std::int64_t entry = 0;
};

// Device name to its calls, in the order they were made.
using site_profile = std::map<std::string, std::vector<site_call_record>>;

struct site_profiles_t {
  site_profile site_status;
  site_profile site_info;
  site_profile site_run;
  site_profile site_ready;
  site_profile site_ready_to_run;
};

site_profiles_t& site_profiles();
