// What the steps of the automatic run share: its timing marks and their switch, the errors a
// swing collects for the end of its pass, the lookup of a programmer socket by name and the
// information a run ends with at a site in status Bad.
//
// The run writes and reads the marks and the errors on the job thread only; the switch is set at
// every run start and read anywhere.
#pragma once

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSocket;
class CZio;
class CZuDevice;
class CZuNozzle;

namespace brave {

// One timing mark: a label and the steady clock's time in nanoseconds.
struct checkpoint {
  std::string label;
  std::int64_t ns = 0;
};

// Set from automatic_use_checkpoint at every run start; while it is set the run records its marks.
inline std::atomic<bool> use_checkpoint{false};
// The marks of the pass under way, in their order; the run loop writes them to "perform.csv" and
// empties the list once per pass.
inline std::vector<checkpoint> checkpoints;
// Appends the label with the time now while use_checkpoint is set; costs the test of the flag else.
void checkpoint_mark(const std::string& label);

// The errors collected during a swing (the idle nozzles' vacuum test), in their order; the end of
// the pass reports and empties them, and nothing else empties them.
inline std::vector<std::string> pass_errors;

// The slot of that name of the site (or medium) as a socket: empty when the slot is no socket,
// BE_GENERIC "LOGIC BUG.1" when it has no slot of that name. The slot map is copied first.
std::shared_ptr<CSocket> socket_by_name(const std::shared_ptr<CZio>& site, const std::string& name);

// A part the vacuum no longer holds over its target: its record marked "Missing IC?<nozzle>" (kept
// in the books, where it was lost), the nozzle emptied, the books written, BE_GENERIC with the mark.
[[noreturn]] void f_part_missing_from(CZuNozzle& nozzle);

// What a run that meets the site in status Bad ends with: {"device": tag, "info": description}.
Json::Value device_bad_info(const CZuDevice& site);

}  // namespace brave
