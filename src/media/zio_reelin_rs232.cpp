#include "media/zio_reelin_rs232.h"

#include "base/botex.h"
#include "base/debug.h"
#include "net/peer_http.h"
#include "store/config.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

namespace {

// The exchanges of the tape feeder in, one at a time: they share the feeder's transfer handle.
std::mutex reelin_rs232_query_mutex;

}  // namespace

const step_server_texts reelin_rs232_texts{
    .query_mutex = reelin_rs232_query_mutex,
    .query_record = "query: ",
    .timeout_seconds = 4,
    .reads_status_word = false,
    .no_handle_info = "curl != CURLE_OK ",
    .no_handle_peer_is_url = false,
    .no_handle_record = "curl == null.",
    .curl_failure_info = "curl != CURLE_OK ",
    .transfer_failure_info = "\nHTTP said Error;\nPlease check if the remote application is running.\n",
    .records_code_with_text = false,
    .answer_failure_head = "\nReelIn Server responsed with error message: ",
};

namespace {

// The two header options fail alike in both directions.
constexpr const char* header_option_info = "curl != CURLE_OK ";

// The step server answers a few characters; more than this is no answer of a step server.
constexpr std::size_t answer_limit = 64 * 1024;

// The status bits of the tape feeder out, r1 first.
constexpr std::array<const char*, 9> reelout_status_names = {
    " r1(Running)",       " r2(Emergency)",    " r3(Detector)",      " r4(Temperature)", " r5(Out-Of-Carrier)",
    " r6(IC-Missing)",    " r7(Out-Of-Cover)", " r8(CV-Time-Out)",   " r9(Not-In-Teeth)",
};

bool is_status_word(const std::string& body) {
  return body.size() == reelout_status_names.size() &&
         std::all_of(body.begin(), body.end(), [](char c) { return c == '0' || c == '1'; });
}

std::string status_word_message(const std::string& word) {
  std::string message = fmt::format("Error(s) found at the reelout: {}\n", word);
  for (std::size_t bit = 0; bit < word.size(); ++bit)
    if (word[bit] == '1') message += reelout_status_names[bit];
  return message;
}

// One exchange, from the lock to the answer or the failure.
class exchange {
public:
  exchange(const step_server_texts& texts, const std::string& url, const std::string& peer,
           const std::source_location& where)
      : m_texts(texts), m_handle(peer_handle_make()), m_url(url), m_peer(peer), m_where(where) {}
  exchange(const exchange&) = delete;
  exchange& operator=(const exchange&) = delete;

  std::string run() {
    const std::lock_guard lock(m_texts.query_mutex);
    if (!m_handle) {
      if (m_texts.no_handle_record) record(boost::log::trivial::fatal, m_texts.no_handle_record);
      fail(BE_NETWORK, m_texts.no_handle_info, m_texts.no_handle_peer_is_url ? m_url : m_peer);
    }
    record(boost::log::trivial::debug, m_texts.query_record + m_url);
    set_options();

    const CURLcode performed = curl_easy_perform(m_handle.get());
    if (m_header.overflow || m_body.overflow) answer_failure(performed);
    if (performed != CURLE_OK) curl_failure("failed to curl_easy_perform", performed, m_texts.transfer_failure_info, true);

    long status = 0;
    const CURLcode read = curl_easy_getinfo(m_handle.get(), CURLINFO_RESPONSE_CODE, &status);
    if (read != CURLE_OK) curl_failure("failed to get CURLINFO_RESPONSE_CODE", read, m_texts.curl_failure_info, false);
    record(boost::log::trivial::debug, "raw buffer: " + m_body.text);

    if (status == 200) return m_body.text;
    if (m_texts.reads_status_word && status == 500 && is_status_word(m_body.text))
      fail(BE_GENERIC, status_word_message(m_body.text), std::nullopt);
    answer_failure(CURLE_OK);
  }

private:
  void set_options() {
    set(CURLOPT_URL, "URL", m_url.c_str());
    set(CURLOPT_ERRORBUFFER, "ERRORBUFFER", m_error_buffer.data());
    set(CURLOPT_FOLLOWLOCATION, "FOLLOWLOCATION", 1L);
    set(CURLOPT_MAXREDIRS, "MAXREDIRS", peer_redirect_limit);
    set(CURLOPT_REDIR_PROTOCOLS_STR, "REDIR_PROTOCOLS_STR", peer_redirect_protocols);
    // The header options are recorded under the names of the write options they mirror.
    set(CURLOPT_HEADERFUNCTION, "WRITEFUNCTION", &peer_collect, true);
    set(CURLOPT_HEADERDATA, "WRITEDATA", &m_header, true);
    set(CURLOPT_WRITEFUNCTION, "WRITEFUNCTION", &peer_collect);
    set(CURLOPT_WRITEDATA, "WRITEDATA", &m_body);
    set(CURLOPT_TIMEOUT, "TIMEOUT", m_texts.timeout_seconds);
    // Several threads run exchanges: a time-out must not be served by a process-wide alarm signal.
    set(CURLOPT_NOSIGNAL, "NOSIGNAL", 1L);
    set(CURLOPT_FAILONERROR, "FAILONERROR", 0L);
  }

  template <typename T>
  void set(CURLoption option, const char* name, T value, bool header_option = false) {
    const CURLcode code = curl_easy_setopt(m_handle.get(), option, value);
    if (code == CURLE_OK) return;
    const std::string what = std::string("failed to set CURLOPT_") + name;
    if (header_option) {
      record_curl(what, code, false, false);
      fail(BE_NETWORK, header_option_info, m_peer);
    }
    curl_failure(what, code, m_texts.curl_failure_info, false);
  }

  [[noreturn]] void curl_failure(const std::string& what, CURLcode code, const char* info, bool perform) {
    record_curl(what, code, m_texts.records_code_with_text, perform);
    fail(BE_NETWORK,
         info ? std::string(info)
              : fmt::format("REMOTE/RS232 Tapeout ERROR: code: {{{}}}, {{{}}}", static_cast<int>(code),
                            curl_easy_strerror(code)),
         m_peer);
  }

  void record_curl(const std::string& what, CURLcode code, bool code_with_text, bool perform) {
    const std::string text = curl_easy_strerror(code);
    const int number = static_cast<int>(code);
    if (code_with_text) {
      record(boost::log::trivial::fatal, fmt::format("{} [{},{}]{}", what, number, text, m_url));
    } else if (perform) {
      record(boost::log::trivial::fatal, fmt::format("{} [{}]/{} -> {}", what, number, m_url, text));
    } else {
      record(boost::log::trivial::error, text);
      record(boost::log::trivial::fatal, fmt::format("{} [{}]/{}", what, number, m_url));
    }
  }

  [[noreturn]] void answer_failure(CURLcode code) {
    record(boost::log::trivial::error, fmt::format("CURLcode: {}", static_cast<int>(code)));
    record(boost::log::trivial::error, std::string("CURLstr: ") + curl_easy_strerror(code));
    record(boost::log::trivial::fatal, fmt::format("failed to curl_easy_perform [{}]/{}", static_cast<int>(code), m_url));
    record(boost::log::trivial::fatal, fmt::format("raw header ({}): {}", m_header.text.size(), m_header.text));
    record(boost::log::trivial::debug, fmt::format("raw buffer:  length({}): {}", m_body.text.size(), m_body.text));
    fail(BE_NETWORK, m_texts.answer_failure_head + peer_quote(m_header.text) + "\r\n" + peer_quote(m_body.text) + "\n", m_peer);
  }

  void record(bot_severity severity, const std::string& text) const {
    BOT_LOG_FROM(severity, m_where.file_name(), static_cast<int>(m_where.line())) << text;
  }

  [[noreturn]] void fail(BOT_ERROR code, const std::string& info, const std::optional<std::string>& peer) const {
    Json::Value information(Json::objectValue);
    information["info"] = info;
    if (peer) information["peer"] = *peer;
    bot_throw(code, information, m_where.file_name(), static_cast<int>(m_where.line()));
  }

  const step_server_texts& m_texts;
  peer_handle m_handle;
  const std::string& m_url;
  const std::string& m_peer;
  const std::source_location& m_where;
  std::array<char, CURL_ERROR_SIZE> m_error_buffer{};
  peer_text m_header{answer_limit};
  peer_text m_body{answer_limit};
};

}  // namespace

std::string step_server_url(const std::string& base, const std::string& request) {
  std::string url = base;
  if (!url.empty() && url.back() != '/' && url.back() != '\\' && url.back() != ':') url += '\\';
  url += request;
  std::replace(url.begin(), url.end(), '\\', '/');
  return url;
}

step_server_link::step_server_link(const step_server_texts& texts) : m_texts(texts) {}

std::string step_server_link::query(const std::string& url, const std::string& peer, std::source_location where) {
  return exchange(m_texts, url, peer, where).run();
}

// ---- the tape feeder in over the step server -------------------------------------------------------

CTapeIn_rs232::CTapeIn_rs232(std::string name, std::string tag)
    : CTapeIn(std::move(name), std::move(tag)), m_link(reelin_rs232_texts) {}

int CTapeIn_rs232::Step() {
  raise_kept_step_failure();
  post_step([this] { step_job(); });
  return 0;
}

void CTapeIn_rs232::Wait() { wait_for_steps(); }

std::string CTapeIn_rs232::query(const std::string& url) { return m_link.query(url, peer()); }

std::string CTapeIn_rs232::peer() const { return conf_reelin_rs232_uri(); }

void CTapeIn_rs232::step_job() {
  const std::string url = step_server_url(peer(), fmt::format("g?step={}", 1));
  try {
    query(url);
  } catch (...) {
    // The exchange has logged what went wrong; the next Step reports that a step was lost.
    BOT_LOG(error) << "query failed!" << url;
    keep_step_failure({});
  }
}
