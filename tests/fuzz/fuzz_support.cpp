#include "fuzz_support.h"

#include "base/debug.h"
#include "base/model.h"
#include "base/paths.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fs = boost::filesystem;

namespace {

fs::path temp_root;

void remove_temp_root() {
  boost::system::error_code ignored;
  fs::remove_all(temp_root, ignored);
}

}  // namespace

void fuzz_fault(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "fuzz fault: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void fuzz_quiet_log() { log_shutdown(); }

void fuzz_select_model(const char* model_key) {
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
