#include "automatic/pin_check.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/utils.h"
#include "motion/api_comizoa.h"
#include "store/config.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace {

struct handle_release {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using curl_handle = std::unique_ptr<CURL, handle_release>;
curl_handle pin_check_handle;

struct multi_release {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
// Every check's handle is driven by the link's one multi handle: performed on its own, a handle
// makes and frees a multi handle of its own, with its wake-up socket pair, at every check.
std::unique_ptr<CURLM, multi_release> pin_check_multi;

// A check's handle inside the link's multi handle; taken out, it closes its connection at once.
class driven_handle {
public:
  driven_handle(CURLM* multi, CURL* handle) : m_multi(multi), m_handle(handle) {
    if (const CURLMcode code = curl_multi_add_handle(multi, handle); code != CURLM_OK) fail_multi(code);
  }
  driven_handle(const driven_handle&) = delete;
  driven_handle& operator=(const driven_handle&) = delete;
  ~driven_handle() { curl_multi_remove_handle(m_multi, m_handle); }

  // Drives the transfer to its end: its result.
  CURLcode performed() const {
    for (bool first = true;; first = false) {
      int running = 0;
      if (const CURLMcode code = curl_multi_perform(m_multi, &running); code != CURLM_OK) fail_multi(code);
      int left = 0;
      while (const CURLMsg* message = curl_multi_info_read(m_multi, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_handle) return message->data.result;
      // The first pass only begins the connection, and a station nearby has taken it by the time the
      // library looks again: a wait before that second look would only find the socket ready.
      if (first) continue;
      // The library wakes sooner when its own timeouts, the connection's among them, come first.
      if (const CURLMcode code = curl_multi_poll(m_multi, nullptr, 0, multi_wait_ms, nullptr); code != CURLM_OK)
        fail_multi(code);
    }
  }

private:
  static constexpr int multi_wait_ms = 1000;
  [[noreturn]] static void fail_multi(CURLMcode code) {
    BOT_THROW(BE_GENERIC, fmt::format("Error: {}", curl_multi_strerror(code)));
  }
  CURLM* m_multi;
  CURL* m_handle;
};

constexpr std::size_t answer_limit = 1024;
constexpr std::int64_t poll_ms = 100;
constexpr int readable_wait_ms = 1;
constexpr std::string_view good_answer = "#OK";
constexpr std::string_view white_space = " \t\r\n\f\v";

[[noreturn]] void fail(const char* format, CURLcode code) {
  BOT_THROW(BE_GENERIC, fmt::format(fmt::runtime(format), curl_easy_strerror(code)));
}

// What every check of the handle does alike; the handle keeps it from one check to the next.
void set_fixed_options(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L);
  // The library would otherwise ignore SIGPIPE around each of its calls, two system calls each time,
  // a dozen a check; its sends never raise it here (they are made with MSG_NOSIGNAL), and the
  // address is a numeric one or resolved by its resolver thread, never under an alarm.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
}

// The connected socket, at the station and with the wait time that the configuration holds now.
curl_socket_t connect(CURL* handle, const driven_handle& driven) {
  const std::string uri = conf_gateguard_uri();
  curl_easy_setopt(handle, CURLOPT_URL, uri.c_str());
  // The library would otherwise try for minutes to reach a station that does not answer.
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(conf_gateguard_wait_time()));
  if (const CURLcode done = driven.performed(); done != CURLE_OK) fail("Error: {}", done);
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (const CURLcode got = curl_easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &socket); got != CURLE_OK)
    fail("Error: {}", got);
  return socket;
}

void send_request(CURL* handle) {
  BOT_LOG(trace) << "Sending request.";
  std::size_t sent = 0;
  if (const CURLcode code = curl_easy_send(handle, "3D", 2, &sent); code != CURLE_OK) fail("Error: {}", code);
}

// The real card's reads are 100 ms apart. The simulated card's follow each other without that
// pause; between two the thread waits until the socket has something to read, a millisecond at
// most, instead of spinning through the library while the station works on its answer.
void wait_for_next_read(curl_socket_t socket) {
  if (!comizoa_is_fake()) return sleep_ms(poll_ms);
  pollfd watched{socket, POLLIN, 0};
  ::poll(&watched, 1, readable_wait_ms);
}

// The first read that succeeds, of what had come by then. Every other result counts against the
// wait time, so that a library answering nothing else never holds the thread for ever.
std::string read_answer(CURL* handle, curl_socket_t socket) {
  BOT_LOG(trace) << "Reading response.";
  const auto sent_at = std::chrono::steady_clock::now();
  const auto wait = std::chrono::milliseconds(conf_gateguard_wait_time());
  std::array<char, answer_limit> buffer{};
  for (;;) {
    std::size_t received = 0;
    const CURLcode code = curl_easy_recv(handle, buffer.data(), buffer.size(), &received);
    switch (code) {
      case CURLE_OK: return std::string(buffer.data(), received);
      case CURLE_RECV_ERROR: fail("CURLE_RECV_ERROR: {}", code);
      case CURLE_UNSUPPORTED_PROTOCOL: fail("CURLE_UNSUPPORTED_PROTOCOL: {}", code);
      case CURLE_OPERATION_TIMEDOUT: fail("CURLE_OPERATION_TIMEDOUT: {}", code);
      default: break;
    }
    if (std::chrono::steady_clock::now() - sent_at > wait) BOT_THROW(BE_GENERIC, "3D pincheck Timed out");
    if (code == CURLE_AGAIN) {
      BOT_LOG(trace) << "wait 100 ms";
      wait_for_next_read(socket);
    }
  }
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(white_space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(white_space) - first + 1);
}

}  // namespace

namespace brave {

bool f_pin_check_init() {
  BOT_LOG(trace) << "3d curl handle initializing.";
  pin_check_handle.reset(curl_easy_init());
  pin_check_multi.reset(pin_check_handle ? curl_multi_init() : nullptr);
  if (!pin_check_multi) pin_check_handle.reset();
  if (pin_check_handle) set_fixed_options(pin_check_handle.get());
  return pin_check_handle != nullptr;
}

void f_pin_check_uninit() {
  BOT_LOG(trace) << "3d curl handle uninitializing.";
  pin_check_handle.reset();
  pin_check_multi.reset();
}

int f_pin_check_3d() {
  BOT_LOG(trace) << "3d curl handle doing.";
  if (!pin_check_handle) return pin_check_no_handle;
  // Every check connects anew through the link's one handle: taken out of the multi handle at its
  // end, the handle lets its connection go, so the next check finds none to keep.
  CURL* const handle = pin_check_handle.get();
  const driven_handle driven(pin_check_multi.get(), handle);
  const curl_socket_t socket = connect(handle, driven);
  send_request(handle);
  const std::string answer = read_answer(handle, socket);
  BOT_LOG(trace) << fmt::format("Received {} bytes: {}.", answer.size(), answer);
  return trimmed(answer) == good_answer ? pin_check_good : pin_check_failed;
}

}  // namespace brave
