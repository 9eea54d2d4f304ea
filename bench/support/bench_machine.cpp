/*
 * Builds and tears down the environment a benchmark program runs in. The constructor points the
 * process at fresh directories before the paths and the log are derived from them. The two run
 * functions then open the databases around the benchmark library's run and close them afterwards.
 * settings_journal_text reads the settings database, so it relies on being called within such a
 * run.
 */
#include "bench_machine.h"

#include "base/debug.h"
#include "base/ios.h"
#include "base/model.h"
#include "base/paths.h"
#include "base/sqlite_utils.h"
#include "machine/Parcel.h"
#include "store/config.h"
#include "store/db_s.h"
#include "store/settings_db.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <functional>

namespace fs = boost::filesystem;

bench_temp_machine::bench_temp_machine(int log_severity, const std::string& model)
    : m_root(fs::temp_directory_path() / fs::unique_path("zubal-bench-%%%%-%%%%")) {
  for (const char* name : {"ZUBAL_HOME_PATH", "PROGRAMDATA", "TMPDIR"}) {
    fs::create_directories(m_root / name);
    setenv(name, (m_root / name).c_str(), 1);
  }
  machine_set_executable("/opt/zubal/bin/" + model);
  machine_code_init();
  paths_setup();
  log_init(path_output() / "logs");
  log_set_severity(log_severity);
}

bench_temp_machine::~bench_temp_machine() {
  log_shutdown();
  // With an error code, a failed removal is dropped instead of thrown out of the destructor, which
  // would end the program.
  boost::system::error_code ignored;
  fs::remove_all(m_root, ignored);
}

namespace {

// Runs the registered benchmarks with the settings database open on the I/O service.
void run_on_settings(int argc, char** argv, const std::function<void()>& between) {
  io_service_start();
  db_settings_init();
  between();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  db_settings_close();
  io_service_stop();
  io_service_thread_join();
}

}  // namespace

int run_benchmarks_on_settings(int argc, char** argv) {
  const bench_temp_machine machine(2);
  run_on_settings(argc, argv, [] {});
  return 0;
}

int run_benchmarks_on_databases(int argc, char** argv) {
  const bench_temp_machine machine(2);
  conf_init();
  log_set_severity(conf_logger_severity());
  run_on_settings(argc, argv, [] {
    db_s_init();
    parcel_id_init();
  });
  db_s_close();
  return 0;
}

std::uint64_t settings_journal_text() {
  settings_db_flush();
  settings_db_lease lease;
  // total() gives 0.0 for an empty journal, where sum() would give NULL. length() counts
  // characters, so a row of 5, 2 and 19 adds 26.
  sqlite_statement total(lease.get(), "SELECT total(length(name) + length(value) + length(ts)) FROM history;");
  total.step();
  return static_cast<std::uint64_t>(total.column_double(0));
}
