// The current session: one run of the machine, under the current job and project. The automatic
// run's start makes one (session_new, named by the UTC second of the start, so two runs started in
// one second share it) and writes it back at its end; every new part takes its rowid. It survives
// restarts through the setting "last_session_id" (session_open at the machine bootstrap); the
// machine reset drops it. The operations, their failures and their threads are those of
// record_kind.h; the rows are table session9, which also holds the session's "jid" and "pid".
#pragma once

#include "records/record_kind.h"

#include <boost/signals2/signal.hpp>

// Raised by session_new once the new current session is in place, after its mutex is released.
extern boost::signals2::signal<void()> sig_session_changed;

using session_records = record_kind<session_info_t>;

// Table session9.
inline constexpr auto session_rowid_by_name = &session_records::rowid_by_name;
inline constexpr auto session_load = &session_records::load;
inline constexpr auto session_insert = &session_records::insert;
inline constexpr auto session_update = &session_records::update;
inline constexpr auto session_rowids_between = &session_records::rowids_between;

// The current session.
inline constexpr auto session_open = &session_records::open;
inline constexpr auto session_new = &session_records::create;
inline constexpr auto session_start = &session_records::start;
inline constexpr auto session_stop = &session_records::stop;
inline constexpr auto session_sync = &session_records::sync;
inline constexpr auto session_sync_in_place = &session_records::sync_in_place;
inline constexpr auto session_used_incr = &session_records::used_incr;
inline constexpr auto session_pass_incr = &session_records::pass_incr;
inline constexpr auto session_fail_incr = &session_records::fail_incr;
inline constexpr auto session_reset = &session_records::reset;
inline constexpr auto this_session_info = &session_records::current;
inline constexpr auto session_info_json = &session_records::current_json;

// session_device_socket_code(device, socket, code): a programmer site's worker thread counts each
// socket result into the current session first, then into the project and the job.
inline constexpr auto session_device_socket_code = &session_records::device_socket_code;

// Rows as JSON, for the queries: one row by rowid, and the at most 100 sessions of a time range
// with the largest pass + fail, newest rowid first.
inline constexpr auto session_info_json_by_id = &session_records::get;
inline constexpr auto sessions_get = &session_records::list_in_order;
