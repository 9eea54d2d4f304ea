// Run control: the one job thread and the run-control word, the machine state with its tower
// lamps, the run's working lists, the counting questions the runs ask between their steps, the
// counting of results with the reject-ratio check and the quantities left, and the machine reset.
//
// Threads:
// - Starters (bnw_start, bnw_start_with_word), stop requests and the reset come from the GUI
//   thread, the API server thread and Lua callers; the job body runs on the job thread, which
//   raises sig_bnw_start, sig_bnw_busy, sig_bnw_error and sig_bnw_stop (base/signals.h).
// - The run-control word and the machine state are relaxed atomics, read and written anywhere.
// - The run lists are one snapshot: bnw_setup (initialisation, reload) publishes a new one, the
//   queue rotation (job thread) and the reset publish a changed copy; readers get a whole set.
// - The predicates, the counting and the reject codes run on the job thread; the predicates also
//   on the GUI and API threads while no job runs. Only the ratio text is shared with the GUI
//   thread, under a lock of its own.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>
#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CAncillaryTray;
class CParcel;
class CSlot;
class CSocket;
class CZio;
class CZuDevice;
class CZuNozzle;

// ---- the job thread and the run-control word ------------------------------------------------------

namespace bnw {

enum bnw_word : std::int32_t { BNW_RUN = 0, BNW_PAUSE = 1, BNW_STOP = 2 };

// The run-control word: every access one relaxed atomic operation; it orders no other data.
inline std::atomic<std::int32_t> bnw_semaphore{BNW_RUN};

using bnw_job = std::function<void()>;
using bnw_thread_handle = std::shared_ptr<std::thread>;

// Claims the job (zubal_busy_claim), stores the name, joins the previous job thread (which has
// already given the claim back, so the join ends at once) and starts the job on a new thread.
// While a job is claimed it changes nothing and answers an empty handle. A failure to make the
// thread gives the claim back and passes on.
bnw_thread_handle bnw_start(bnw_job job, const std::string& name);
// The starter pattern done atomically: claims, then writes the word, then starts. False, with the
// word untouched, while a job is claimed.
bool bnw_start_with_word(std::int32_t word, bnw_job job, const std::string& name);

// The word := BNW_PAUSE, or BNW_STOP, and a script job's sleep woken to see it; whether a job is
// running.
Json::Value bnw_stop();
Json::Value bnw_stop_and_cleanup();
// Waits until the last job thread has ended; std::system_error (EDEADLK) on the job thread.
void bnw_release();
// The close of the program: a running job is asked to stop (BNW_PAUSE), then waited for. The
// automatic run ends only on a request, so a release alone would wait forever.
void bnw_stop_and_release();
// A copy of the name of the last job started.
std::string current_job_name();

// The running keys "bnw_last_start", "bnw_last_stop" and "db_last_backup", UTC "%F %T"; an absent
// key (or an empty text) reads as now. Only last_start also takes a 'T' between date and time. A
// text that does not parse raises.
boost::posix_time::ptime last_start();
void set_last_start_at(const boost::posix_time::ptime& t);
boost::posix_time::ptime last_stop();
void set_last_stop_at(const boost::posix_time::ptime& t);
boost::posix_time::ptime db_last_backup();
// The last backup as stored; nothing while it never was.
std::optional<boost::posix_time::ptime> db_last_backup_stored();
void set_db_last_backup_at(const boost::posix_time::ptime& t);

// ---- the machine state and the tower lamps ---------------------------------------------------------

enum alarm_state : std::int32_t { ALARM_IDLE = 0, ALARM_BUSY = 1, ALARM_READY = 2, ALARM_ERROR = 3 };

// Each stores its state and sets the tower light (when the machine has one) from its configuration
// key alarm_<state>_status: a lamp is on exactly when the text holds its word ("red", "yellow",
// "green", "buzz"; case counts).
void alarm_status_idle();
void alarm_status_busy();
void alarm_status_ready();
void alarm_status_error();
std::int32_t alarm_status();

// ---- the run lists ---------------------------------------------------------------------------------

// Rebuilds every list from the registry and the flow option machine_io. A medium the machine lacks
// is left out (no list holds an empty handle, io_anctray is empty then). The lists do not own the
// objects: the aggregate's teardown finds them released, and an object gone drops out of them.
void bnw_setup();
// Moves the first site of io_device_queue to its end unless it holds a part with a known result;
// job thread only. The queue as it is afterwards.
std::vector<std::shared_ptr<CZuDevice>> rotate_device_queue();

// ---- result counting and reject codes --------------------------------------------------------------

// One pass (code 0) or one fail (any other code) into the current job, session and project and the
// six period counters.
void count_result(int code);
// The in-memory table `codes` of one automatic run; opening an open table closes it first. 0.
int codes_open();
void codes_close();
// One row; a nonzero code counts as a new result.
void codes_insert(const std::string& socket, int code);
// The new results since the last take; resets the count.
int take_new_results();
// Over the newest automatic_dynamic_ng_ratio_valid rows: sets the ratio text and ends the run
// (BE_GENERIC) when the reject fraction exceeds automatic_dynamic_ng_ratio_check. A threshold at or
// below the double epsilon, or a window of 0 or less, turns the check off (the text "0").
void dynamic_ng_ratio_check();
std::string dynamic_ng_ratio_text();

// ---- the reset -------------------------------------------------------------------------------------

// Holds the job claim throughout: false, nothing changed, while a job is claimed or a reload runs;
// otherwise word BNW_STOP, waiting info emptied, sites, nozzles, media and session reset, the
// failures in a row cleared, both run times now, the site queue restored; true.
bool bnw_reset();

}  // namespace bnw

// ---- the run lists ---------------------------------------------------------------------------------

using device_list = std::vector<std::shared_ptr<CZuDevice>>;
using zio_list = std::vector<std::shared_ptr<CZio>>;

// Copies of the lists of the last bnw_setup.
device_list io_devices();
device_list io_device_queue();
zio_list io_sources();
zio_list io_sinks();
zio_list io_ngs();
std::shared_ptr<CAncillaryTray> io_anctray();
std::vector<std::shared_ptr<CZuNozzle>> io_nozzles();

// Questions of the flow, read at the moment of the call.
bool its_standalone_tray();
bool io_source_is_autotray();
bool io_source_is_manual_tray();
bool autotray_tray_to_tray_p();

// ---- counting predicates ---------------------------------------------------------------------------

using device_handle = std::shared_ptr<CZuDevice>;

// f_count_active_nozzles is the nozzles' own (motion/zu_nozzle.h): the tape output asks it too.
std::int64_t f_count_inactive_nozzles();
std::int64_t f_count_used_nozzles();
std::int64_t f_count_nozzles_for_device(const device_handle& device);
std::int64_t f_count_nozzles_for_sink(int code);

std::int64_t f_device_remnant(const device_handle& device);
std::int64_t f_devices_remnant();
std::int64_t f_count_finished_sockets(const device_handle& device);
bool device_ready_p(const device_handle& device);
// Counts that stop at `up_to`, for a caller that only compares them with a small number.
inline constexpr std::int64_t k_count_all = INT64_MAX;
std::int64_t f_count_valid_sockets(const device_handle& device, std::int64_t up_to = k_count_all);
std::int64_t f_count_valid_sockets_all(std::int64_t up_to = k_count_all);
bool f_device_has_vacancy(const device_handle& device);
bool f_device_placeable(const device_handle& device);
// Whether any socket of the site holds a part: f_device_remnant(device) > 0 without counting on.
bool f_device_holds_parts(const device_handle& device);
bool f_device_pickable(const device_handle& device);
std::int32_t f_device_loaded_mask(const device_handle& device);
void f_ready_device(const device_handle& device);

std::int64_t f_count_used_inputs();
zio_list f_used_inputs();
bool f_source_empty_all();
bool f_source_empty_any();
// A run without an output counts as full: it must not take parts it cannot put down.
bool sink_will_full();

// The output for index 0 of lua_parcel_triage, the reject sink index - 1 for 1 to 3; BE_GENERIC
// "Invalid ng/code" for any other index, one past io_ngs, or no output.
std::shared_ptr<CZio> f_sink_for_code(int code);
// The cell colour of a result: 2 for 0, 5 for -1, else 0.
int f_color_of_code(int code);

std::string f_device_name_of(const CParcel& part);
std::string f_socket_name_of(const CParcel& part);
device_handle f_device_of(const CParcel& part);
// BE_GENERIC "device == 0" or "socket_pair == 0".
std::shared_ptr<CSocket> f_socket_pair_of(const CParcel& part);

std::string f_cell_tag_of(const std::string& node_name);
std::string f_cell_name_of(const std::string& node_name);
std::shared_ptr<CZio> f_medium_of_cell(const std::string& node_name);
std::shared_ptr<CSlot> f_cell_slot_of(const std::string& node_name);

bool bnw_pause_p();
bool bnw_interrupted_p();
void bnw_semaphore_clear();

void f_camera_to_zero_position();
bool conf_automatic_vision();

// ---- quantities and serial numbers -----------------------------------------------------------------

// Parts still to do by the record's quantity and control mode; BE_GENERIC "No job." ("No
// project.", "No session.") without a current record, "QTY LOGIC FAILURE." for an unknown mode.
std::int64_t job_left();
std::int64_t project_left();
std::int64_t session_left();
bool job_done_p();
bool project_done_p();
bool session_done_p();
bool f_job_will_full();
bool f_project_will_full();
bool f_session_will_full();

// The programmer-device server's valid serial numbers; BE_NETWORK with "peer" when it cannot be
// asked or its answer holds no integer "valid".
int valid_sn_total();
std::int64_t valid_sn_left();
bool no_enough_valid_sn_p();
bool f_valid_qty_will_reach();
