// The event journal: one row of table `event` in the session database per operator command or run
// event ("session_start", "device_on", "sink exchange", ...). Nothing reads the journal back.
//
// Called on the GUI thread by window commands and on the job thread by the runs, possibly at once;
// each call writes and commits its row synchronously on the caller's thread, without a lock of its
// own (the session connection serialises the calls).
#pragma once

#include <json/value.h>

#include <ctime>
#include <string>

// Writes one row: `when` as UTC "%Y-%m-%d %H:%M:%S", info and environment as compact JSON (the
// null value is the text null), the password of every "scheme://user:password@" in a text of the
// environment written as "<hidden>". Texts are stored up to their first NUL. BE_SQLITE on failure.
void event_insert(const std::string& event, const std::string& type, const std::time_t& when, const std::string& from,
                  const Json::Value& info, const Json::Value& environment);
