// Fuzz target of the vision service's answer as the vision job queue reads it: the client of
// vision/cv_ng.h posts a job to a peer on a loopback socket that answers with the input's bytes,
// and a body it returns goes through vision_job_read_answer (vision/zu_vp.h). The client keeps its
// transfer handle from job to job, as the queue's one client does.
//
// The exchange must end at once (the peer answers at once) in a body or a botex of BE_VISION or
// BE_NETWORK, and the reading in the job's answer or in the failures its header names; then the
// next job, answered well, must be read to the values of that answer.
#include "fuzz_support.h"

#include "base/botex.h"
#include "vision/cv_ng.h"
#include "vision/zu_vp.h"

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

constexpr std::string_view good_body =
    R"({"angle": 1.5, "result": true, "offset": {"x": 2.25, "y": -3.5}, "quality": 0.75})";

std::unique_ptr<fuzz_answering_peer> peer;
std::unique_ptr<CV_ng> client;
const cv_bytes capture = {0xff, 0xd8, 0xff, 0xd9};
const cv_bytes templ = {0xff, 0xd8, 0x00, 0xff, 0xd9};

// The body of the answer, or nothing when the client refused it as its header says.
std::optional<std::string> exchange() {
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::string> body;
  try {
    body = client->request(peer->url() + "scenarios/fuzz", capture, templ, "7");
  } catch (const botex& e) {
    if (botex_code(e) != BE_VISION && botex_code(e) != BE_NETWORK)
      fuzz_fault("the vision client refused with another code", botex_message(e));
  } catch (const std::exception& e) {
    fuzz_fault("the vision client let a standard exception out", e.what());
  }
  if (std::chrono::steady_clock::now() - start > exchange_bound)
    fuzz_fault("the vision client took more than its bound for an answer that came at once");
  return body;
}

void read_answer(const std::string& body) {
  vision_job job;
  try {
    vision_job_read_answer(job, body);
  } catch (const botex& e) {
    if (botex_code(e) != BE_VISION) fuzz_fault("the vision answer was refused with another code", botex_message(e));
  } catch (const std::exception&) {
    // What the JSON reader and library raise: the queue fails the job with its text.
  }
}

void check_good_answer() {
  peer->answer_with("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(good_body.size()) + "\r\n\r\n" + std::string(good_body));
  const auto body = exchange();
  if (!body) fuzz_fault("a good answer after the input was refused");
  vision_job job;
  vision_job_read_answer(job, *body);
  if (job.a != 1.5 || !job.r || job.x != 2.25 || job.y != -3.5 || job.q != 0.75 || job.error != VJ_OK)
    fuzz_fault("a good answer after the input was misread", *body);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet_log();
  peer = std::make_unique<fuzz_answering_peer>();
  client = std::make_unique<CV_ng>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  peer->answer_with(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto body = exchange()) read_answer(*body);
  check_good_answer();
  return 0;
}
