// What the fuzz targets share: how a target reports a fault, a quiet log, the temporary home,
// work and temporary folders of a selected model for the targets that read files, the cutting of
// bytes into chunks as a socket or a serial port delivers them, and a peer on a loopback socket
// that answers whatever a target gives it.
//
// Each target calls these from its LLVMFuzzerInitialize or its LLVMFuzzerTestOneInput, on the one
// thread that libFuzzer (or the replay program, replay_main.cpp) runs inputs on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Prints "fuzz fault: <what>" and the detail on stderr and aborts, which libFuzzer records as a
// crash with the input and which fails the corpus replay.
[[noreturn]] void fuzz_fault(std::string_view what, std::string_view detail = {});

// Drops every log record: the code under test logs every refused input, and a file sink would
// grow without end during a long run.
void fuzz_quiet_log();

// Points ZUBAL_HOME_PATH, PROGRAMDATA and TMPDIR at fresh folders below one temporary root, which
// is removed when the process exits, and selects the model as a program started under that name
// would.
void fuzz_select_model(const char* model_key = "tx50a");

// Chunk sizes from a small deterministic generator (splitmix64) seeded with a hash of a text (the
// input, say), so that a replay cuts the same chunks.
class fuzz_chunk_sizes {
public:
  explicit fuzz_chunk_sizes(std::string_view seed);
  // The next chunk's size: often tiny (a boundary split anywhere), sometimes larger, possibly 0;
  // never more than left.
  std::size_t next(std::size_t left);

private:
  std::uint64_t step();
  std::uint64_t m_state = 0xcbf29ce484222325ull;
};

// The bytes cut in chunks of the sizes given (some may be empty), in order; together they are the
// bytes.
std::vector<std::string_view> fuzz_chunks(std::string_view bytes, fuzz_chunk_sizes& sizes);

// An HTTP peer on 127.0.0.1 and an ephemeral port, served by a thread of its own: it reads each
// request (its head, then the body its Content-Length announces, each read bounded by a second),
// sends the answer it was last given, byte for byte, and closes the connection. Connections are
// served one after another.
class fuzz_answering_peer {
public:
  fuzz_answering_peer();
  ~fuzz_answering_peer();
  fuzz_answering_peer(const fuzz_answering_peer&) = delete;
  fuzz_answering_peer& operator=(const fuzz_answering_peer&) = delete;

  // "http://127.0.0.1:<port>/"
  std::string url() const;
  // The answer of the connections from now on.
  void answer_with(std::string_view answer);

private:
  void serve();
  void answer(int connection);

  int m_listener;
  std::uint16_t m_port = 0;
  std::mutex m_mutex;
  std::string m_answer;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};
