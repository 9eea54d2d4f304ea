// The current project: the programming project the machine runs, as the programmer sites'
// automatic configuration (project_new) or Lua made it. It survives restarts through the setting
// "last_project_id" (project_open at the machine bootstrap); its "info" object gives the medium flow
// its device keys (option machine_io). The operations, their failures and their threads are those
// of record_kind.h; the rows are table project9.
#pragma once

#include "records/record_kind.h"

#include <boost/signals2/signal.hpp>

// Raised by project_new once the new current project is in place, after its mutex is released.
extern boost::signals2::signal<void()> sig_project_changed;

using project_records = record_kind<project_info_t>;

// Table project9.
inline constexpr auto project_rowid_by_name = &project_records::rowid_by_name;
inline constexpr auto project_load = &project_records::load;
inline constexpr auto project_insert = &project_records::insert;
inline constexpr auto project_update = &project_records::update;
inline constexpr auto project_rowids_between = &project_records::rowids_between;

// The current project.
inline constexpr auto project_open = &project_records::open;
inline constexpr auto project_new = &project_records::create;
inline constexpr auto project_start = &project_records::start;
inline constexpr auto project_stop = &project_records::stop;
inline constexpr auto project_sync = &project_records::sync;
inline constexpr auto project_sync_in_place = &project_records::sync_in_place;
inline constexpr auto project_used_incr = &project_records::used_incr;
inline constexpr auto project_pass_incr = &project_records::pass_incr;
inline constexpr auto project_fail_incr = &project_records::fail_incr;
inline constexpr auto project_reset = &project_records::reset;
inline constexpr auto this_project_info = &project_records::current;
inline constexpr auto this_project_json = &project_records::current_json;

// project_device_socket_code(device, socket, code): a programmer site's worker thread counts each
// socket result into the current project, after the session and before the job.
inline constexpr auto project_device_socket_code = &project_records::device_socket_code;

// Rows as JSON, for the queries: one row by rowid, and the rows of a time range by rowid index.
inline constexpr auto project_get = &project_records::get;
inline constexpr auto projects_to_json = &project_records::list_by_rowid;
