// Fuzz target of the PLC answer readers: the one-byte status reports of tx30 (the link's read
// callback CRealFP0R::on_status in sites/fp0r.h and the eight clamps of sites/zu_clamp_30.h that
// follow its reports) and the MEWTOCOL-COM answers of the tx50 family (clamp_plc_reply in
// sites/zu_clamp_50.h). The input is what a PLC sends, delivered in chunks cut at places that
// follow from a hash of the input, as a serial port may deliver it.
//
// Both readers must take any bytes, and the next good answer must be read as if nothing had come
// before it: after the input, each clamp's own report switches it and the report of every clamp
// switches them all, in a chunk of their own or in the input's last chunk; the MEWTOCOL-COM answer,
// which never holds more than its limit, is complete and good once the next frame's answer
// "%01$WC14\r" has come in pieces, with or without bytes following it.
#include "fuzz_support.h"

#include "machine/zu_registry.h"
#include "sites/fp0r.h"
#include "sites/zu_clamp_30.h"
#include "sites/zu_clamp_50.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int every_clamp_on = 9;
constexpr int every_clamp_off = 10;
constexpr int off_offset = 10;

std::shared_ptr<CRealFP0R> plc_link;
std::vector<std::unique_ptr<CZuClamp_30>> clamps;

void feed_link(std::string_view chunk) { plc_link->on_status(chunk.data(), chunk.size()); }

// The clamps' states as they must be after a report of the byte.
void expect_states(const char* after, const std::vector<bool>& states) {
  for (std::size_t i = 0; i < clamps.size(); ++i)
    if (clamps[i]->IsOn() != states[i])
      fuzz_fault(std::string("a one-byte clamp did not follow ") + after, clamps[i]->Name());
}

// The good reports go out on their own, except the first, which the input's last chunk carries
// when the input's first byte is odd.
void check_one_byte(std::string_view input) {
  fuzz_chunk_sizes sizes(input);
  std::vector<std::string_view> chunks = fuzz_chunks(input, sizes);
  std::string last;
  if (!chunks.empty() && (input.front() & 1) != 0) {
    last = chunks.back();
    chunks.pop_back();
  }
  for (const auto chunk : chunks) feed_link(chunk);
  feed_link(last + static_cast<char>(every_clamp_off));
  expect_states("the report of every clamp off", std::vector<bool>(clamps.size(), false));
  for (std::size_t i = 0; i < clamps.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const char on = static_cast<char>(number);
    feed_link({&on, 1});
    std::vector<bool> states(clamps.size(), false);
    states[i] = true;
    expect_states("its own report on", states);
    const char off = static_cast<char>(number + off_offset);
    feed_link({&off, 1});
    expect_states("its own report off", std::vector<bool>(clamps.size(), false));
  }
  const char all_on = every_clamp_on;
  feed_link({&all_on, 1});
  expect_states("the report of every clamp on", std::vector<bool>(clamps.size(), true));
}

void feed_reply(clamp_plc_reply& reply, std::string_view bytes, fuzz_chunk_sizes& sizes) {
  for (const auto chunk : fuzz_chunks(bytes, sizes)) {
    reply.append(chunk.data(), chunk.size());
    if (reply.text().size() > clamp_plc_reply_limit) fuzz_fault("the MEWTOCOL-COM answer outgrew its limit");
  }
}

// The input arrives before a frame (what the write then drops), then as the answer to a frame; the
// next frame's good answer must read as good whatever came before.
void check_mewtocol(std::string_view input) {
  fuzz_chunk_sizes sizes(input);
  clamp_plc_reply reply;
  for (int exchange = 0; exchange < 2; ++exchange) {
    feed_reply(reply, input, sizes);
    reply.clear();
  }
  const std::string good = "%01$WC14\r" + std::string(input.substr(0, input.empty() ? 0 : input.front() % 4));
  feed_reply(reply, good, sizes);
  if (!reply.complete() || !reply.good()) fuzz_fault("a good MEWTOCOL-COM answer after the input was not read as good");
}

// Before the log's and the registry's statics go: the link and the clamps log as they go.
void release_link() {
  clamps.clear();
  zu_fp0r_set(nullptr);
  plc_link.reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet_log();
  plc_link = std::make_shared<CRealFP0R>();
  zu_fp0r_set(plc_link);
  // By number, as the good reports go through them.
  clamps.resize(clamp_index().size());
  for (const auto& [name, number] : clamp_index()) {
    clamps[number - 1] = std::make_unique<CZuClamp_30>(name);
    clamps[number - 1]->Open();
  }
  // Registered after the registry's first use, so that it runs before the registry goes.
  std::atexit(release_link);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_one_byte(input);
  check_mewtocol(input);
  return 0;
}
