// The client of the programmer-device server: one HTTP GET per exchange under "<pgng_uri>/api/v1/json/",
// each with a transfer handle of its own (net/peer_http.h says why none is reused) over a connection
// kept open from one request to the next (peer_perform), its JSON answer turned into a small
// result. Every caller makes its own client on its stack for one operation (or one short series,
// such as the status poll of a run) and drops it afterwards; a client belongs to the thread that
// made it.
//
// Requests are ordered by the request locks: one per device name, and "global" for the server as a
// whole; each is held for a whole request, of up to the transfer limit. The five site operations
// keep request-time statistics (site_profiles), which the shutdown report, the statistics query
// and the main window read as copies.
//
// Every failure is a botex BE_NETWORK whose "peer" names the server: a failed transfer, a status
// other than 200, and an answer that is not what the operation reads (not JSON, not an object, a
// member of the wrong type). The server is an outside peer, so nothing it answers ends the process
// or floods the controller: a header or body over idevice_answer_limit ends the transfer and is
// refused, redirects are followed at most 3 times and only to http or https, and what a failure
// quotes or a record at error level holds of the answer's header and body is cut to 1 KiB each.
//
// Threads: any; clients on different threads run at once, ordered only by the request locks. The
// statistics have a lock of their own, never held while a request runs.
#pragma once

#include <json/value.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

// ---- request statistics of the site operations ------------------------------------------------

// Milliseconds since 1970-01-01 UTC: the answer has arrived, the request lock was taken, the
// operation was called.
struct site_call_record {
  std::int64_t end = 0;
  std::int64_t start = 0;
  std::int64_t entry = 0;
};

// Device name to its last calls, in the order they were made: a site polled for weeks must not
// grow the statistics without end.
using site_profile = std::map<std::string, std::deque<site_call_record>>;
inline constexpr std::size_t site_profile_calls_kept = 1000;

struct site_profiles_t {
  site_profile site_status;
  site_profile site_info;
  site_profile site_run;
  site_profile site_ready;
  site_profile site_ready_to_run;
};

// The five site operations that keep statistics.
enum class site_operation { status, info, run, ready, ready_to_run };

// A copy of every record so far.
site_profiles_t site_profiles();
// Appends a record, dropping the device's oldest of that operation past site_profile_calls_kept,
// and makes its end minus start the operation's last duration.
void site_profile_add(site_operation operation, const std::string& device, const site_call_record& record);
// Empties the records and the last durations (a test starts from nothing).
void site_profiles_clear();

// The duration (end minus start, in milliseconds) of each operation's last request; 0 before one.
struct site_last_durations {
  int site_status = 0;
  int site_info = 0;
  int site_run = 0;
  int site_ready = 0;
  int site_ready_to_run = 0;
};
site_last_durations site_last_ms();

// ---- the client --------------------------------------------------------------------------------

// The most bytes an answer's header, or its body, may have.
inline constexpr std::size_t idevice_answer_limit = 1024 * 1024;

// The whole-transfer limit of every request, connection included; 100 s unless a test shortens it.
std::chrono::milliseconds idevice_transfer_limit();
void idevice_transfer_limit_set(std::chrono::milliseconds limit);

class IDevice_ng {
public:
  template <typename T>
  using result = std::pair<int, T>;
  using text_map = std::map<std::string, std::string>;
  using flag_map = std::map<std::string, bool>;

  IDevice_ng();
  virtual ~IDevice_ng();
  IDevice_ng(const IDevice_ng&) = delete;
  IDevice_ng& operator=(const IDevice_ng&) = delete;

  // The server's configuration: every member as text, "mode" turned from "GANG-n" into "Mn" and
  // the server's own text kept as "mode_raw". Lock "global".
  result<text_map> conf();
  result<text_map> info();
  // The hardware of one device, or of the whole server. Lock "global" in both forms.
  result<Json::Value> hardware_info(const std::string& name);
  result<Json::Value> hardware_info();
  // {"valid": <serial numbers left>}, unchecked. Lock "global".
  result<Json::Value> valid();

  // The per-device operations, each under the device's lock; the server's "SKT1".."SKT8" arrive
  // as "M1".."M8" in site_info, site_ready and site_ready_to_run.
  result<Json::Value> site_info(const std::string& name);
  result<flag_map> site_ready(const std::string& name, int mask);
  result<flag_map> site_ready_to_run(const std::string& name, int mask);
  // Sends the operation and the mask (and embed 0); nothing of the caller's request.
  result<Json::Value> site_run(const std::string& name, int operation, int mask);
  // The member "status" (0 when missing).
  result<int> site_status(const std::string& name);
  // 0 when "ack" is exactly "pass", -1 otherwise.
  result<int> site_term(const std::string& name);

  // One GET of the URL: (0, body) for status 200, a botex BE_NETWORK otherwise.
  result<std::string> query(const std::string& url);
  // "<pgng_uri>/api/v1/json/", as configured, read at every call.
  std::string peer() const;
};

// An answer of the server that a reading cannot take (a member of another type, say) is the
// peer's fault: BE_NETWORK with the failure and the peer, never a failure of the program.
[[noreturn]] void idevice_unreadable(const std::string& what);
template <typename F>
auto idevice_read(F&& reading) -> decltype(reading()) {
  std::string fault;
  try {
    return reading();
  } catch (const std::exception& e) {
    fault = e.what();
  }
  idevice_unreadable(fault);
}

// What the operations read of a status-200 answer's body; a body that is not what they read is
// BE_NETWORK through idevice_unreadable, and nothing else ever leaves them.
// conf: every member as text, "mode" "GANG-n" made "Mn", the server's own text kept as "mode_raw".
IDevice_ng::text_map idevice_conf_of(const std::string& body);
// ready and ready_to_run: each member as a flag, "SKT1".."SKT8" as "M1".."M8".
IDevice_ng::flag_map idevice_readiness_of(const std::string& body);
// opinfo: the object, "SKT1".."SKT8" as "M1".."M8".
Json::Value idevice_opinfo_of(const std::string& body);
// status: the member "status" (0 when missing).
int idevice_status_of(const std::string& body);
// term: 0 when "ack" is exactly "pass", -1 otherwise.
int idevice_term_of(const std::string& body);
// hwinfo, valid and run: any JSON.
Json::Value idevice_json_of(const std::string& body);

// The information of a BE_NETWORK failure: {"info": <info>, "peer": <peer>}.
Json::Value idevice_network_info(const std::string& info, const std::string& peer);
// What a caller raises as BE_NETWORK when an operation answers a status other than 0: the
// translated "Please check connection with device application; ngd.<operation>()." and the peer.
Json::Value idevice_connection_info(const IDevice_ng& client, const std::string& operation);

// The device name as one path segment: every byte but letters, digits and "-._~" as %XX.
std::string idevice_path_segment(const std::string& name);
