// The implementations of the queries: impl_query_<name> for every line of def_query_api.h answered
// by a wrapper of its own, taking the parameters as optional texts in their order and returning the
// payload. Each checks its parameters in their order before anything is done (BE_GENERIC "need
// <thing>.", "wrong device.", "io not found." ...); what the operations it calls raise passes through.
//
// They run on the caller's thread, the API server thread or a script's, while a job may run: no
// busy test and no lock of their own, every shared state read through its owner's guard.
#pragma once

#include "api/json_api.h"

#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

class CZio;

#define QUERY_IMPLEMENTATION_own(name) Json::Value impl_query_##name();
#define QUERY_IMPLEMENTATION_action(name)
#define QUERY_IMPLEMENTATION_null(name)
#define QUERY_API(name, wrapper) QUERY_IMPLEMENTATION_##wrapper(name)
#define QUERY_API_SAME(name, query)
#define QUERY_API_PARAMS(name, ...) Json::Value impl_query_##name(ACTION_FIELDS(ACTION_PARAMETER, __VA_ARGS__));
#include "api/def_query_api.h"
#undef QUERY_API
#undef QUERY_API_SAME
#undef QUERY_API_PARAMS
#undef QUERY_IMPLEMENTATION_own
#undef QUERY_IMPLEMENTATION_action
#undef QUERY_IMPLEMENTATION_null

// The text when it is 19 characters long, the length of "%F %T"; BE_GENERIC "invalid time string."
// otherwise. Only the length is tested: the date parser judges the rest where a time is read.
const std::string& check_time_string(const std::string& text);

// Every medium, made afresh: the sites in name order, the reject trays in list order, then the
// main tray, the ancillary tray, tape feeders 1 and 2, the tape output, the tube input and the tube
// output, each only when the machine has it.
std::vector<std::shared_ptr<CZio>> io_all();
