// Fuzz target of the readers of the programmer-device server's answer bodies (sites/idevice.h:
// status, ready and ready_to_run, opinfo, conf, hwinfo with the usage a site takes from it in
// sites/zu_device.h, and the quantity of a conf in sites/device_auto_conf.h). The input is one
// body, given to every reader. Each must take it or refuse it with the botex its header names
// (BE_NETWORK for what the client reads, BE_GENERIC for a bad quantity), and nothing else; after
// it, a good body must be read to the values it holds.
#include "fuzz_support.h"

#include "base/botex.h"
#include "sites/device_auto_conf.h"
#include "sites/idevice.h"
#include "sites/zu_device.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace {

// Runs one reading; a refusal must carry the code.
void read_or_refuse(const char* reader, BOT_ERROR code, const std::function<void()>& reading) {
  try {
    reading();
  } catch (const botex& e) {
    if (botex_code(e) != code) fuzz_fault(std::string(reader) + " refused with another code", botex_message(e));
  } catch (const std::exception& e) {
    fuzz_fault(std::string(reader) + " let a standard exception out", e.what());
  } catch (...) {
    fuzz_fault(std::string(reader) + " let an unknown exception out");
  }
}

void read_everything(const std::string& body) {
  read_or_refuse("status", BE_NETWORK, [&] { idevice_status_of(body); });
  read_or_refuse("readiness", BE_NETWORK, [&] { idevice_readiness_of(body); });
  read_or_refuse("opinfo", BE_NETWORK, [&] { idevice_opinfo_of(body); });
  read_or_refuse("term", BE_NETWORK, [&] { idevice_term_of(body); });
  IDevice_ng::text_map conf;
  read_or_refuse("conf", BE_NETWORK, [&] { conf = idevice_conf_of(body); });
  if (const auto quantity = conf.find("quantity"); quantity != conf.end())
    read_or_refuse("the conf's quantity", BE_GENERIC, [&] { project_quantity_of(quantity->second); });
  Json::Value hwinfo;
  read_or_refuse("hwinfo", BE_NETWORK, [&] { hwinfo = idevice_json_of(body); });
  // A site takes the usage only from an object.
  if (hwinfo.isObject()) read_or_refuse("the hwinfo's usage", BE_NETWORK, [&] { site_usage_of(hwinfo); });
}

template <typename T>
void expect(const char* reader, const T& read, const T& expected) {
  if (!(read == expected)) fuzz_fault(std::string("a good body after the input was misread by ") + reader);
}

void read_good_bodies() {
  expect("status", idevice_status_of(R"({"status": 3})"), 3);
  expect("readiness", idevice_readiness_of(R"({"SKT1": true, "SKT2": false, "M3": true})"),
         IDevice_ng::flag_map{{"M1", true}, {"M2", false}, {"M3", true}});
  expect("opinfo", idevice_opinfo_of(R"({"SKT1": 0, "SKT2": 3})"), idevice_json_of(R"({"M1": 0, "M2": 3})"));
  expect("term", idevice_term_of(R"({"ack": "pass"})"), 0);
  expect("conf", idevice_conf_of(R"({"mode": "GANG-4", "quantity": "12"})"),
         IDevice_ng::text_map{{"mode", "M4"}, {"mode_raw", "GANG-4"}, {"quantity", "12"}});
  expect("the conf's quantity", project_quantity_of("12")["qty"].asInt(), 12);
  const usage_t usage =
      site_usage_of(idevice_json_of(R"({"device": "FX4", "adapter": {"adapter": "A", "life": 5, "usage": [1, 2]}})"));
  expect("the hwinfo's usage", usage.module, std::string("FX4"));
  expect("the hwinfo's usage", usage.adapters.size(), std::size_t{1});
  expect("the hwinfo's usage", usage.adapters[0].limit, 50000);
  expect("the hwinfo's usage", usage.adapters[0].used, std::vector<int>{1, 2});
}

}  // namespace

// The answers are read by the system's JSON library, which is built without frame pointers: the
// address sanitizer's fast unwinder walks on from its frames into whatever the stack holds, so an
// allocation in the library's recursion over a nested body records a stack never seen before, and
// the sanitizer's record of stacks, which is never emptied, grows with every new input (some 45 KB
// an input for bodies 50 to 900 levels deep; libFuzzer's 2 GB limit within minutes). The frames
// past the second are those garbage ones: two keep the record bounded and still name the
// allocation and its caller. Without the sanitizer nothing calls this.
extern "C" const char* __asan_default_options() { return "malloc_context_size=2"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  read_everything(std::string(reinterpret_cast<const char*>(data), size));
  read_good_bodies();
  return 0;
}
