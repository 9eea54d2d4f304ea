// Fuzz target of the configuration loader (store/config.h): the input is the text of the machine
// configuration file of model tx50a, loaded with conf_load over a configuration loaded before from
// a file of known values. A refused load must throw a botex of BE_GENERIC and leave the previous
// configuration in place, as conf_to_json shows it; a load that succeeds must give every member
// and must give the same configuration when the same file is loaded again; and the known file
// loaded afterwards must give back exactly the configuration it gave at the start, so that nothing
// of one file survives into the next load.
#include "fuzz_support.h"

#include "base/botex.h"
#include "base/json_utils.h"
#include "store/config.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// Values of every kind and of every section that differ from the model's built-in ones.
constexpr std::string_view known_text =
    "vendor : Fuzzland\n"
    "fp0r_port : com7\n"
    "logger_severity : 4\n"
    "comizoa_mounted : simulated\n"
    "dock_at_exit : true\n"
    "safe_z : -2.5\n"
    "addon_args : [one, two]\n"
    "AXIS_0 : {VELOC_LIMIT: 1234, IGNORE: [7, 8]}\n"
    "mercurius_senario_gain : {footprint: 3.5}\n"
    "status_code_map : {\"12\": twelve}\n";

Json::Value known_view;

void write_config(std::string_view text) {
  std::ofstream(conf_file_path().string(), std::ios::binary | std::ios::trunc).write(text.data(), text.size());
}

// Loads the text; false when the load was refused as the loader refuses a bad file.
bool load(std::string_view text) {
  write_config(text);
  try {
    conf_load();
    return true;
  } catch (const botex& e) {
    if (botex_code(e) != BE_GENERIC) fuzz_fault("a refused load gave another code than BE_GENERIC", botex_message(e));
    return false;
  } catch (const std::exception& e) {
    fuzz_fault("a load failed with another exception than a botex", e.what());
  }
}

void load_known() {
  if (!load(known_text)) fuzz_fault("the known configuration was refused");
  if (conf_to_json() != known_view) fuzz_fault("the known configuration loaded differently after another file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_quiet_log();
  fuzz_select_model("tx50a");
  conf_write_default();
  if (!load(known_text)) fuzz_fault("the known configuration was refused");
  known_view = conf_to_json();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!load(text)) {
    if (conf_to_json() != known_view)
      fuzz_fault("a refused load changed the configuration", json_to_string(conf_to_json()));
    return 0;
  }
  const Json::Value loaded = conf_to_json();
  if (loaded.size() != known_view.size()) fuzz_fault("a load gave another number of members");
  if (!load(text) || conf_to_json() != loaded) fuzz_fault("the same file loaded twice gave different configurations");
  load_known();
  return 0;
}
