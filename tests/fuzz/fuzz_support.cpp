/*
 * Gives fuzz targets their fault exit, a temporary environment, repeatable cutting of inputs and a
 * local HTTP peer. The chunk generator carries its state from call to call, so the same seed and
 * the same sequence of calls give the same cuts. The peer's thread shares the answer text with the
 * caller under a mutex and learns of the shutdown through an atomic flag. An answer has to be set
 * before the request it is meant for.
 */
#include "fuzz_support.h"

#include "base/debug.h"
#include "base/model.h"
#include "base/paths.h"

#include <boost/filesystem/operations.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fs = boost::filesystem;

namespace {

fs::path temp_root;

void remove_temp_root() {
  // The error code overload keeps a failed removal from throwing out of an exit handler, which
  // would terminate the process.
  boost::system::error_code ignored;
  fs::remove_all(temp_root, ignored);
}

}  // namespace

void fuzz_fault(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "fuzz fault: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  // An abort runs no exit handlers, so the temporary root stays on disk after a fault.
  std::abort();
}

void fuzz_quiet_log() { log_shutdown(); }

void fuzz_select_model(const char* model_key) {
  // An empty path marks the first call; later calls keep the same root and do not register the
  // removal again.
  if (temp_root.empty()) {
    temp_root = fs::temp_directory_path() / fs::unique_path("zubal-fuzz-%%%%-%%%%-%%%%");
    std::atexit(remove_temp_root);
  }
  for (const char* dir : {"home", "programdata", "tmp"}) fs::create_directories(temp_root / dir);
  setenv("ZUBAL_HOME_PATH", (temp_root / "home").c_str(), 1);
  setenv("PROGRAMDATA", (temp_root / "programdata").c_str(), 1);
  setenv("TMPDIR", (temp_root / "tmp").c_str(), 1);
  machine_set_executable(std::string("/opt/zubal/bin/") + model_key);
  machine_code_init();
  paths_setup();
}

fuzz_chunk_sizes::fuzz_chunk_sizes(std::string_view seed) {
  for (unsigned char c : seed) m_state = (m_state ^ c) * 0x100000001b3ull;
}

std::size_t fuzz_chunk_sizes::next(std::size_t left) {
  const std::uint64_t r = step();
  // Three draws in four give 0 to 3, the fourth anything up to all that is left. With r = 0x0705
  // and left = 2, the low bits pick the bound 4, 7 % 4 is 3, and the minimum cuts it to 2.
  const std::uint64_t bound = (r & 3) != 0 ? 4 : left + 1;
  return std::min(static_cast<std::size_t>((r >> 8) % bound), left);
}

std::uint64_t fuzz_chunk_sizes::step() {
  std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

std::vector<std::string_view> fuzz_chunks(std::string_view bytes, fuzz_chunk_sizes& sizes) {
  std::vector<std::string_view> chunks;
  // A size of 0 adds an empty chunk and consumes nothing. The chunks are views, so the storage
  // behind the bytes must outlive them.
  while (!bytes.empty()) {
    const std::size_t size = sizes.next(bytes.size());
    chunks.push_back(bytes.substr(0, size));
    bytes.remove_prefix(size);
  }
  return chunks;
}

// ---- the answering peer ----------------------------------------------------------------------------

namespace {

constexpr std::chrono::milliseconds peer_read_bound{1000};

// Waits for the socket to become readable; false at the bound. A signal (libFuzzer's timer)
// interrupts the wait now and then, which then goes on for the rest.
bool readable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready >= 0 || errno != EINTR) return ready > 0;
  }
}

// The announced body length of a request head, 0 when it has none.
std::size_t content_length_of(std::string head) {
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto at = head.find("\r\ncontent-length:");
  // 17 is the length of the searched text, CR LF included; strtoul skips the blank after it and
  // gives 0 when no digits follow.
  return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
}

// Reads the request; a peer that never ends it is given up at the bound.
void read_request(int fd) {
  // One deadline covers the whole request, so a slow trickle of bytes cannot extend it.
  const auto deadline = std::chrono::steady_clock::now() + peer_read_bound;
  std::string request;
  std::size_t expected = std::string::npos;
  char buffer[16384];
  while (request.size() < expected) {
    if (!readable(fd, deadline)) return;
    const auto got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
    if (expected == std::string::npos) {
      const auto head_end = request.find("\r\n\r\n");
      // Body bytes that came along with the head count too: with the head ending at 30 and a
      // length of 5, reading stops at 39 bytes.
      if (head_end != std::string::npos) expected = head_end + 4 + content_length_of(request.substr(0, head_end));
    }
  }
}

}  // namespace

fuzz_answering_peer::fuzz_answering_peer() : m_listener(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the kernel choose; getsockname then writes the chosen port back into the address.
  if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    fuzz_fault("the answering peer cannot listen", std::strerror(errno));
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { serve(); });
}

fuzz_answering_peer::~fuzz_answering_peer() {
  // The thread is joined before the listener closes, as it may still be polling that descriptor.
  m_stop = true;
  m_thread.join();
  ::close(m_listener);
}

std::string fuzz_answering_peer::url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

void fuzz_answering_peer::answer_with(std::string_view answer) {
  const std::lock_guard lock(m_mutex);
  m_answer = answer;
}

void fuzz_answering_peer::serve() {
  while (!m_stop) {
    // The short wait lets the loop notice the stop flag when no client connects.
    if (!readable(m_listener, std::chrono::steady_clock::now() + std::chrono::milliseconds(100))) continue;
    const int connection = ::accept(m_listener, nullptr, nullptr);
    if (connection < 0) continue;
    answer(connection);
    ::close(connection);
  }
}

void fuzz_answering_peer::answer(int connection) {
  read_request(connection);
  std::string bytes;
  {
    // Copied under the lock, so that a slow send does not hold up answer_with.
    const std::lock_guard lock(m_mutex);
    bytes = m_answer;
  }
  std::string_view left = bytes;
  while (!left.empty()) {
    // Without MSG_NOSIGNAL, a client that closed early would raise SIGPIPE and could end the
    // process.
    const auto sent = ::send(connection, left.data(), left.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    left.remove_prefix(static_cast<std::size_t>(sent));
  }
}
