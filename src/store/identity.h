// Who and what this machine is: its model and manufacturer, the computer and user it runs under,
// when the program started and for which distributor the build is made. These feed the identity
// object at the head of the option views, the API's version, user and status queries, the default
// machine name of the configuration, and scripts, which see each function under its own name.
//
// Callable from any thread. machine_info, machine_info_s and machine_vendor need the selected model
// and the loaded configuration; machine_start is called once by the boot.
#pragma once

#include "base/host.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <json/value.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

// {"by": "D/C", "date": "D/C", "distributor": "D/C", "manufacturer": <vendor>, "model": <long key>}
Json::Value machine_info();
// The same as one line of compact JSON.
std::string machine_info_s();

// Stores the current UTC time (microseconds) as the start time; a script may call it again.
void machine_start();
// The stored start time; not-a-date-time before machine_start.
boost::posix_time::ptime machine_start_time();

// The configuration value vendor.
std::string machine_vendor();
// The system keeps no record of these: each is "D/C".
std::string machine_produced_by();
std::string machine_produced_at();
std::string machine_serial_number();
std::string machine_distributor();
// Does nothing; scripts see it beside the others.
void machine_init();

// Agent code to the short (three letters) and long name of a distributor; rows 5 and 6.
const std::map<std::int32_t, std::pair<std::string, std::string>>& agent_names();
// The names of this build's agent (machine_agent_code); std::runtime_error "bad key <code>;" when
// agent_names has no row for it, as in the standard build (code 0).
std::string machine_agent_name_short();
std::string machine_agent_name_long();
