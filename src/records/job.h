// The current job: the order the machine works for. It survives restarts through the setting
// "last_job_id" (job_open at the machine bootstrap), is made by job_new (the API action
// job_fill_info, Lua), stamped, counted and written back by the automatic run, and read by the
// media (the keys of their fill information), the counter panel and the queries. The operations,
// their failures and their threads are those of record_kind.h; the rows are table job9.
#pragma once

#include "records/record_kind.h"

#include <boost/signals2/signal.hpp>

// Raised by job_new once the new current job is in place, after its mutex is released.
extern boost::signals2::signal<void()> sig_job_changed;

using job_records = record_kind<job_info_t>;

// Table job9.
inline constexpr auto job_rowid_by_name = &job_records::rowid_by_name;
inline constexpr auto job_load = &job_records::load;
inline constexpr auto job_insert = &job_records::insert;
inline constexpr auto job_update = &job_records::update;
inline constexpr auto job_rowids_between = &job_records::rowids_between;

// The current job.
inline constexpr auto job_open = &job_records::open;
inline constexpr auto job_new = &job_records::create;
inline constexpr auto job_check = &job_records::check;
inline constexpr auto job_start = &job_records::start;
inline constexpr auto job_stop = &job_records::stop;
inline constexpr auto job_sync = &job_records::sync;
inline constexpr auto job_sync_in_place = &job_records::sync_in_place;
inline constexpr auto job_used_incr = &job_records::used_incr;
inline constexpr auto job_pass_incr = &job_records::pass_incr;
inline constexpr auto job_fail_incr = &job_records::fail_incr;
inline constexpr auto job_reset = &job_records::reset;
inline constexpr auto this_job_info = &job_records::current;
inline constexpr auto this_job_json = &job_records::current_json;

// job_device_socket_code(device, socket, code): a programmer site's worker thread counts each
// socket result (the site's tag, the socket's name, the result code) into the current job, after
// the session and the project, and then into the six period counters (bnw_counter.h).
inline constexpr auto job_device_socket_code = &job_records::device_socket_code;

// Rows as JSON, for the queries: one row by rowid, and the rows of a time range by rowid index.
inline constexpr auto job_get = &job_records::get;
inline constexpr auto jobs_to_json = &job_records::list_by_rowid;
