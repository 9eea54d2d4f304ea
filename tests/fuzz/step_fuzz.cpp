// Fuzz target of the tape step server's answer as the tape feeders read it: the exchanges of
// media/zio_reelin_rs232.h ask a peer on a loopback socket that answers with the input's bytes,
// once with the texts of the feeder in and once with those of the feeder out, which reads the
// status word. Each link keeps its transfer handle from exchange to exchange, as a feeder's does.
//
// An exchange must end at once (the peer answers at once) in a body or a botex of BE_NETWORK, or
// of BE_GENERIC for the feeder out's status word; then the next exchange, answered well, must
// give that answer's body.
#include "fuzz_support.h"

#include "base/botex.h"
#include "media/zio_reelin_rs232.h"
#include "media/zio_reelout_rs232.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

// A peer answers at once; an exchange this long went round in circles.
constexpr auto exchange_bound = std::chrono::seconds(3);

struct feeder_link {
  const char* name;
  const step_server_texts& texts;
  std::unique_ptr<step_server_link> link;
};

std::unique_ptr<fuzz_answering_peer> peer;
feeder_link links[] = {{"in", reelin_rs232_texts, nullptr}, {"out", reelout_rs232_texts, nullptr}};

// The body of the answer, or nothing when the link refused it as its header says.
std::optional<std::string> exchange(const feeder_link& feeder) {
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::string> body;
  try {
    body = feeder.link->query(peer->url() + "go?step=1", peer->url());
  } catch (const botex& e) {
    const bool status_word = botex_code(e) == BE_GENERIC && feeder.texts.reads_status_word;
    if (botex_code(e) != BE_NETWORK && !status_word)
      fuzz_fault(std::string("the feeder ") + feeder.name + " link refused with another code", botex_message(e));
  } catch (const std::exception& e) {
    fuzz_fault(std::string("the feeder ") + feeder.name + " link let a standard exception out", e.what());
  }
  if (std::chrono::steady_clock::now() - start > exchange_bound)
    fuzz_fault(std::string("the feeder ") + feeder.name + " link took too long for an answer that came at once");
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet_log();
  peer = std::make_unique<fuzz_answering_peer>();
  for (auto& feeder : links) feeder.link = std::make_unique<step_server_link>(feeder.texts);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const auto& feeder : links) {
    peer->answer_with(input);
    exchange(feeder);
    peer->answer_with("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nyes");
    if (exchange(feeder) != "yes")
      fuzz_fault(std::string("the feeder ") + feeder.name + " link misread a good answer after the input");
  }
  return 0;
}
