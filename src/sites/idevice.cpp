#include "sites/idevice.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/json_utils.h"
#include "base/locale.h"
#include "net/peer_http.h"
#include "store/config.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <json/value.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

namespace {

// ---- request locks ---------------------------------------------------------------------------

std::mutex request_locks_mutex;
std::map<std::string, std::unique_ptr<std::mutex>> request_locks;

// The lock of a name, made on its first use and kept for the life of the process.
std::mutex& request_lock(const std::string& name) {
  const std::lock_guard lock(request_locks_mutex);
  auto& entry = request_locks[name];
  if (!entry) entry = std::make_unique<std::mutex>();
  return *entry;
}

// ---- statistics ----------------------------------------------------------------------------------

std::mutex profiles_mutex;
site_profiles_t profiles;
site_last_durations last_durations;

struct operation_slots {
  site_profile site_profiles_t::*records;
  int site_last_durations::*last;
};

operation_slots slots_of(site_operation operation) {
  switch (operation) {
    case site_operation::status: return {&site_profiles_t::site_status, &site_last_durations::site_status};
    case site_operation::info: return {&site_profiles_t::site_info, &site_last_durations::site_info};
    case site_operation::run: return {&site_profiles_t::site_run, &site_last_durations::site_run};
    case site_operation::ready: return {&site_profiles_t::site_ready, &site_last_durations::site_ready};
    case site_operation::ready_to_run:
      return {&site_profiles_t::site_ready_to_run, &site_last_durations::site_ready_to_run};
  }
  return {&site_profiles_t::site_status, &site_last_durations::site_status};
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::atomic<std::int64_t> transfer_limit_ms{100000};

std::string base_url() { return conf_pgng_uri() + "/api/v1/json/"; }

// ---- the exchange --------------------------------------------------------------------------------

std::string without_carriage_returns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// The exchange as the log shows it. Quoted, the header and the body are cut as a failure quotes
// them, for the records at error level: a peer's answer must not flood the log.
std::string exchange_dump(const std::string& url, const peer_text& header, const peer_text& body, bool quoted) {
  std::string dump = url + "\n" + fmt::format("raw header ({}): \n", header.text.size());
  std::istringstream lines(without_carriage_returns(quoted ? peer_quote(header.text) : header.text));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) dump += line + "\n";
  return dump + fmt::format("raw buffer ({}): \n", body.text.size()) + (quoted ? peer_quote(body.text) : body.text);
}

Json::Value parsed(const std::string& body) { return string_to_json(body); }

// The answer must be an object (or null, which reads as an empty one).
Json::Value parsed_object(const std::string& body) {
  Json::Value answer = parsed(body);
  if (!answer.isObject() && !answer.isNull()) throw std::runtime_error("not a JSON object: " + body);
  return answer;
}

// "SKT1".."SKT8" become "M1".."M8", overwriting a member of that name.
void rename_sockets(Json::Value& answer) {
  if (!answer.isObject()) return;
  for (int i = 1; i <= 8; ++i) {
    const std::string server_name = fmt::format("SKT{}", i);
    if (answer.isMember(server_name)) answer[fmt::format("M{}", i)] = answer[server_name];
  }
  for (int i = 1; i <= 8; ++i) answer.removeMember(fmt::format("SKT{}", i));
}

IDevice_ng::flag_map flags_of(const Json::Value& answer) {
  IDevice_ng::flag_map flags;
  for (const auto& name : answer.getMemberNames()) flags[name] = answer[name].asBool();
  return flags;
}

constexpr std::array<std::pair<const char*, const char*>, 4> gang_modes = {{
    {"GANG-8", "M8"}, {"GANG-4", "M4"}, {"GANG-2", "M2"}, {"GANG-1", "M1"}}};

// One request under the lock of the name; a site operation (with its kind given) also appends its
// statistics record, and only once the request has succeeded.
template <typename T>
std::pair<int, T> locked_request(IDevice_ng& client, const std::string& lock_name,
                                 std::optional<site_operation> operation, const std::string& path,
                                 const std::function<T(const std::string&)>& conversion) {
  site_call_record record;
  record.entry = now_ms();
  const std::lock_guard lock(request_lock(lock_name));
  record.start = now_ms();
  const auto [code, body] = client.query(client.peer() + path);
  record.end = now_ms();
  if (operation) site_profile_add(*operation, lock_name, record);
  return {code, conversion(body)};
}

template <typename T>
std::pair<int, T> global_request(IDevice_ng& client, const std::string& path,
                                 const std::function<T(const std::string&)>& conversion) {
  return locked_request<T>(client, "global", std::nullopt, path, conversion);
}

template <typename T>
std::pair<int, T> site_request(IDevice_ng& client, site_operation operation, const std::string& device,
                               const std::string& path, const std::function<T(const std::string&)>& conversion) {
  return locked_request<T>(client, device, operation, path, conversion);
}

}  // namespace

IDevice_ng::text_map idevice_conf_of(const std::string& body) {
  return idevice_read([&] {
    Json::Value answer = parsed_object(body);
    answer["mode_raw"] = answer["mode"];
    for (const auto& [gang, layout] : gang_modes) {
      if (answer["mode"].asString() == gang) {
        answer["mode"] = layout;
        break;
      }
    }
    IDevice_ng::text_map members;
    for (const auto& name : answer.getMemberNames()) members[name] = answer[name].asString();
    return members;
  });
}

IDevice_ng::flag_map idevice_readiness_of(const std::string& body) {
  return idevice_read([&] {
    Json::Value answer = parsed_object(body);
    rename_sockets(answer);
    return flags_of(answer);
  });
}

Json::Value idevice_opinfo_of(const std::string& body) {
  return idevice_read([&] {
    Json::Value answer = parsed_object(body);
    rename_sockets(answer);
    return answer;
  });
}

int idevice_status_of(const std::string& body) {
  return idevice_read([&] { return parsed_object(body)["status"].asInt(); });
}

int idevice_term_of(const std::string& body) {
  return idevice_read([&] { return parsed_object(body)["ack"].asString() == "pass" ? 0 : -1; });
}

Json::Value idevice_json_of(const std::string& body) {
  return idevice_read([&] { return parsed(body); });
}

site_profiles_t site_profiles() {
  const std::lock_guard lock(profiles_mutex);
  return profiles;
}

void site_profile_add(site_operation operation, const std::string& device, const site_call_record& record) {
  const auto slots = slots_of(operation);
  const std::lock_guard lock(profiles_mutex);
  auto& calls = (profiles.*slots.records)[device];
  calls.push_back(record);
  if (calls.size() > site_profile_calls_kept) calls.pop_front();
  last_durations.*slots.last = static_cast<int>(record.end - record.start);
}

void site_profiles_clear() {
  const std::lock_guard lock(profiles_mutex);
  profiles = {};
  last_durations = {};
}

site_last_durations site_last_ms() {
  const std::lock_guard lock(profiles_mutex);
  return last_durations;
}

void idevice_unreadable(const std::string& what) {
  BOT_THROW(BE_NETWORK, idevice_network_info("Device Server answered with an unreadable answer: " + peer_quote(what), base_url()));
}

std::chrono::milliseconds idevice_transfer_limit() { return std::chrono::milliseconds(transfer_limit_ms.load()); }

void idevice_transfer_limit_set(std::chrono::milliseconds limit) { transfer_limit_ms = limit.count(); }

std::string idevice_path_segment(const std::string& name) {
  std::string segment;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    segment += unreserved ? std::string(1, c) : fmt::format("%{:02X}", byte);
  }
  return segment;
}

IDevice_ng::IDevice_ng() = default;

IDevice_ng::~IDevice_ng() = default;

std::string IDevice_ng::peer() const { return base_url(); }

IDevice_ng::result<std::string> IDevice_ng::query(const std::string& url) {
  scope_timer timer(url);
  // Before the handle, so that it outlives the handle that points at it.
  std::array<char, CURL_ERROR_SIZE> error_buffer{};
  const peer_handle handle = peer_handle_make();
  CURL* curl = handle.get();
  if (!curl) {
    BOT_LOG(fatal) << "curl == null.";
    BOT_THROW(BE_NETWORK, idevice_network_info("curl != CURLE_OK ", peer()));
  }
  BOT_LOG(debug) << "query: " << url;

  peer_text header{idevice_answer_limit};
  peer_text body{idevice_answer_limit};

  const auto set = [&](CURLoption option, const char* message, auto value) {
    const CURLcode code = curl_easy_setopt(curl, option, value);
    if (code == CURLE_OK) return;
    BOT_LOG(error) << curl_easy_strerror(code);
    BOT_LOG(fatal) << message << static_cast<int>(code) << "]/" << url;
    BOT_THROW(BE_NETWORK, idevice_network_info("curl != CURLE_OK ", peer()));
  };
  set(CURLOPT_URL, "failed to set CURLOPT_URL [", url.c_str());
  set(CURLOPT_IPRESOLVE, "failed to set CURLOPT_IPRESOLVE [", static_cast<long>(CURL_IPRESOLVE_V4));
  set(CURLOPT_ERRORBUFFER, "failed to set CURLOPT_ERRORBUFFER [", error_buffer.data());
  set(CURLOPT_FOLLOWLOCATION, "failed to set CURLOPT_FOLLOWLOCATION [", 1L);
  set(CURLOPT_MAXREDIRS, "failed to set CURLOPT_MAXREDIRS [", peer_redirect_limit);
  set(CURLOPT_REDIR_PROTOCOLS_STR, "failed to set CURLOPT_REDIR_PROTOCOLS_STR [", peer_redirect_protocols);
  set(CURLOPT_HEADERFUNCTION, "failed to set CURLOPT_HEADERFUNCTION [", &peer_collect);
  set(CURLOPT_HEADERDATA, "failed to set CURLOPT_HEADERDATA [", static_cast<void*>(&header));
  set(CURLOPT_WRITEFUNCTION, "failed to set CURLOPT_WRITEFUNCTION [", &peer_collect);
  set(CURLOPT_WRITEDATA, "failed to set CURLOPT_WRITEDATA [", static_cast<void*>(&body));
  set(CURLOPT_TIMEOUT_MS, "failed to set CURLOPT_TIMEOUT [", static_cast<long>(transfer_limit_ms.load()));
  // Site workers time their requests out at once: a process-wide alarm signal must not serve that.
  set(CURLOPT_NOSIGNAL, "failed to set CURLOPT_NOSIGNAL [", 1L);

  const CURLcode performed = peer_perform(curl);
  BOT_LOG(debug) << exchange_dump(url, header, body, false);
  const auto failure_record = [&](CURLcode code) {
    BOT_LOG(error) << "CURLcode: " << static_cast<int>(code) << "CURLstr: " << curl_easy_strerror(code) << "\n"
                   << exchange_dump(url, header, body, true);
  };
  if (header.overflow || body.overflow) {
    failure_record(performed);
    idevice_unreadable(fmt::format("its {} is over {} bytes", header.overflow ? "header" : "body", idevice_answer_limit));
  }
  if (performed != CURLE_OK) {
    failure_record(performed);
    BOT_THROW(BE_NETWORK, idevice_network_info(curl_easy_strerror(performed), translate_str("Device(s)")));
  }

  long status = 0;
  const CURLcode read = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (read != CURLE_OK) {
    BOT_LOG(error) << curl_easy_strerror(read);
    BOT_LOG(fatal) << "failed to get CURLINFO_RESPONSE_CODE [" << static_cast<int>(read) << "]/" << url;
    BOT_THROW(BE_NETWORK, idevice_network_info("curl != CURLE_OK ", peer()));
  }
  if (status == 200) return {0, std::move(body.text)};

  failure_record(CURLE_OK);
  BOT_THROW(BE_NETWORK, idevice_network_info("\nDevice Server responsed with error message: " +
                                         without_carriage_returns(peer_quote(header.text)) + "\r\n" +
                                         peer_quote(body.text) + "\n",
                                     peer()));
}

IDevice_ng::result<IDevice_ng::text_map> IDevice_ng::conf() {
  scope_tracer trace("IDevice_ng::conf");
  return global_request<text_map>(*this, "device/conf", idevice_conf_of);
}

IDevice_ng::result<IDevice_ng::text_map> IDevice_ng::info() {
  scope_tracer trace("IDevice_ng::info");
  return conf();
}

IDevice_ng::result<Json::Value> IDevice_ng::hardware_info(const std::string& name) {
  scope_tracer trace("IDevice_ng::hardware_info");
  return global_request<Json::Value>(*this, "device/" + idevice_path_segment(name) + "/hwinfo", idevice_json_of);
}

IDevice_ng::result<Json::Value> IDevice_ng::hardware_info() {
  scope_tracer trace("IDevice_ng::hardware_info");
  return global_request<Json::Value>(*this, "device/hwinfo", idevice_json_of);
}

IDevice_ng::result<Json::Value> IDevice_ng::valid() {
  scope_tracer trace("IDevice_ng::valid");
  return global_request<Json::Value>(*this, "device/valid", idevice_json_of);
}

IDevice_ng::result<Json::Value> IDevice_ng::site_info(const std::string& name) {
  scope_tracer trace("IDevice_ng::site_info");
  return site_request<Json::Value>(*this, site_operation::info, name,
                                   "device/" + idevice_path_segment(name) + "/opinfo/", idevice_opinfo_of);
}

IDevice_ng::result<IDevice_ng::flag_map> IDevice_ng::site_ready(const std::string& name, int mask) {
  scope_tracer trace("IDevice_ng::site_ready");
  return site_request<flag_map>(*this, site_operation::ready, name,
                                fmt::format("device/{}/ready?mask={}", idevice_path_segment(name), mask),
                                idevice_readiness_of);
}

IDevice_ng::result<IDevice_ng::flag_map> IDevice_ng::site_ready_to_run(const std::string& name, int mask) {
  scope_tracer trace("IDevice_ng::site_ready_to_run");
  return site_request<flag_map>(*this, site_operation::ready_to_run, name,
                                fmt::format("device/{}/ready_to_run?mask={}", idevice_path_segment(name), mask),
                                idevice_readiness_of);
}

IDevice_ng::result<Json::Value> IDevice_ng::site_run(const std::string& name, int operation, int mask) {
  scope_tracer trace("IDevice_ng::site_run");
  return site_request<Json::Value>(
      *this, site_operation::run, name,
      fmt::format("device/{}/run/{}?mask={}&embed={}", idevice_path_segment(name), operation, mask, 0),
      idevice_json_of);
}

IDevice_ng::result<int> IDevice_ng::site_status(const std::string& name) {
  scope_tracer trace("IDevice_ng::site_status");
  return site_request<int>(*this, site_operation::status, name, "device/" + idevice_path_segment(name) + "/status/",
                           idevice_status_of);
}

IDevice_ng::result<int> IDevice_ng::site_term(const std::string& name) {
  scope_tracer trace("IDevice_ng::site_term");
  return locked_request<int>(*this, name, std::nullopt, "device/" + idevice_path_segment(name) + "/term",
                             idevice_term_of);
}

Json::Value idevice_network_info(const std::string& info, const std::string& peer) {
  Json::Value information(Json::objectValue);
  information["info"] = info;
  information["peer"] = peer;
  return information;
}

Json::Value idevice_connection_info(const IDevice_ng& client, const std::string& operation) {
  return idevice_network_info(
      translate_str("Please check connection with device application; ngd." + operation + "()."), client.peer());
}
