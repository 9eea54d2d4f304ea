// The automatic device configuration: the programmer-device server's configuration of the job it
// programs (its socket layout "mode", adapter label "name", "sid", "quantity", "adapter:0" and
// more, all texts) becomes the machine's options machine_io_label and machine_io_model and a new
// current project. Runs on the caller's thread; takes no lock of its own.
#pragma once

#include <json/value.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using device_conf_t = std::map<std::string, std::string>;

// The layouts this machine model can carry, in the order they are searched.
const std::vector<std::string>& recognised_device_layouts();

// The project's "qty" of the server's "quantity": {"qty": n, "ctrl": 0} for a text that reads as a
// whole number from 0 to 2147483647; anything else is BE_GENERIC "Bad quantity from the device
// server: (<text>)."
Json::Value project_quantity_of(const std::string& quantity);

// Checks the layout, stores the label and the layout and opens the project the configuration
// describes. BE_GENERIC "Empty device layout mode." (no mode or an empty one) or "Unrecognized device layout mode: (<mode>)."
// and a bad quantity change no option; failures of project_new leave the options stored.
void apply_device_conf(const device_conf_t& conf);

// Fetches the configuration from the programmer-device server (a client of its own, lock "global")
// and applies it; 0 once it is applied, every failure raised. sig_device_conf_begin is raised on the
// shared I/O service as the fetch starts and sig_device_conf_end after it, whether it succeeded or
// not.
int device_auto_conf();

// The fetch (device_auto_conf unless the caller gives another), then what a rebuild with its result
// needs, each BE_GENERIC with a translated text: a result other than 0 gives "Failed to fetch remote
// progent-ng configuration, with code(<result>)", an empty adapter label in force "There isn't
// adapter label.". Rebuilds nothing; what the fetch stored stays stored.
void device_auto_conf_checked(const std::function<int()>& fetch = device_auto_conf);
