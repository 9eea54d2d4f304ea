/*
 * Answers who made the machine, when this run started and which agent it belongs to. The start
 * time is the only state that changes: machine_start stores it as a plain count and
 * machine_start_time turns it back into a date. The agent names come from a fixed table looked up
 * by the configured code.
 */
#include "store/identity.h"

#include "base/json_utils.h"
#include "base/model.h"
#include "store/config.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace {

constexpr const char* not_recorded = "D/C";

const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
// Microseconds since 1970 UTC; atomic because a script may move it while other threads read it.
constexpr std::int64_t no_start = INT64_MIN;
// The marker is the lowest integer rather than 0, because 0 is a real time, the epoch itself.
std::atomic<std::int64_t> start_microseconds{no_start};

// Codes 5 and 6 find a row; 7 would throw "bad key 7;". The returned reference stays valid because
// the table is static and const.
const std::pair<std::string, std::string>& agent_row() {
  const std::int32_t code = machine_agent_code();
  const auto row = agent_names().find(code);
  if (row == agent_names().end()) throw std::runtime_error(fmt::format("bad key {};", code));
  return row->second;
}

}  // namespace

Json::Value machine_info() {
  Json::Value info(Json::objectValue);
  info["model"] = machine_model();
  info["manufacturer"] = machine_vendor();
  info["date"] = machine_produced_at();
  info["by"] = machine_produced_by();
  info["distributor"] = machine_distributor();
  return info;
}

std::string machine_info_s() { return json_to_string(machine_info()); }

// A further call overwrites the earlier start.
void machine_start() {
  const auto now = boost::posix_time::microsec_clock::universal_time();
  start_microseconds = (now - epoch).total_microseconds();
}

boost::posix_time::ptime machine_start_time() {
  // Read once, so that the test and the conversion see the same value even if machine_start runs
  // in between.
  const std::int64_t microseconds = start_microseconds;
  if (microseconds == no_start) return boost::posix_time::not_a_date_time;
  return epoch + boost::posix_time::microseconds(microseconds);
}

std::string machine_vendor() { return conf_vendor(); }
std::string machine_produced_by() { return not_recorded; }
std::string machine_produced_at() { return not_recorded; }
std::string machine_serial_number() { return not_recorded; }
std::string machine_distributor() { return not_recorded; }
void machine_init() {}

const std::map<std::int32_t, std::pair<std::string, std::string>>& agent_names() {
  static const std::map<std::int32_t, std::pair<std::string, std::string>> names{
      {5, {"QMS", "QM Systems"}},
      {6, {"PRD", "Progent Distribution"}},
  };
  return names;
}

std::string machine_agent_name_short() { return agent_row().first; }
std::string machine_agent_name_long() { return agent_row().second; }
