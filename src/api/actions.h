// The implementations of the actions: impl_action_<name> for every line of def_action_api.h with a
// wrapper of its own, taking the fields as optional texts in their order and returning the payload
// (the run report of bnw_info as its JSON text).
// Each checks its arguments in their order before anything is done (BE_GENERIC "need <field>.",
// "n/a" for a nozzle, view or machine object the machine does not have) and leaves the rest to the
// machine objects it calls, whose own refusals pass through unchanged.
//
// They run on the caller's thread, the API server thread or a script's, with no busy test of their
// own (the HTTP handlers make it) and no lock beyond those of the objects they call.
#pragma once

#include "api/json_api.h"
#include "base/json_utils.h"

#include <json/value.h>

#include <memory>
#include <string>

#define ACTION_IMPLEMENTATION_own(name) Json::Value impl_action_##name();
#define ACTION_IMPLEMENTATION_text(name) std::string impl_action_##name();
#define ACTION_IMPLEMENTATION_null(name)
#define ACTION_API(name, wrapper) ACTION_IMPLEMENTATION_##wrapper(name)
#define ACTION_API_FORM(name, ...) Json::Value impl_action_##name(ACTION_FIELDS(ACTION_PARAMETER, __VA_ARGS__));
#include "api/def_action_api.h"
#undef ACTION_API
#undef ACTION_API_FORM
#undef ACTION_IMPLEMENTATION_own
#undef ACTION_IMPLEMENTATION_text
#undef ACTION_IMPLEMENTATION_null

class CParcel;
class CSlot;

// One slot in the run report, in two halves around the members the caller adds (named after
// "active" and before "payload"), so that they go in in name order: "active", then "payload" with
// the parcel's whole id and its result code while the slot holds a part, and "used". The sockets
// of device_opinfo are shown alike. The caller reads the part held and the adapter model once, for
// all the members that need them.
json_object_text begin_slot_report(const std::shared_ptr<CParcel>& part);
void end_slot_report(json_object_text& report, const CSlot& slot, const std::string& io_model,
                     const std::shared_ptr<CParcel>& part);

// Rebuilds the machine with the options in force (the reload hook), raises sig_view_refresh and
// answers {"ack": "pass", "model": <machine_io_model>, "name": <machine_io_label>}, both read after
// the reload. The action machine_reload, and the end of machine_connect.
Json::Value machine_reload_answer();
