// A temporary machine for one benchmark program: home, work and temporary folders below one
// temporary root, the model selected, its paths and the log set up at the given threshold (the
// per-record cost of debug statements is not what a benchmark measures). Everything is removed
// when the object goes.
#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>

class bench_temp_machine {
public:
  explicit bench_temp_machine(int log_severity, const std::string& model = "tx50a");
  ~bench_temp_machine();
  bench_temp_machine(const bench_temp_machine&) = delete;
  bench_temp_machine& operator=(const bench_temp_machine&) = delete;

  const boost::filesystem::path& root() const { return m_root; }

private:
  boost::filesystem::path m_root;
};

// Runs the program's registered benchmarks on a temporary machine (log at info: the per-row debug
// records are not part of the cost measured) whose I/O service runs and whose settings database is
// open, and closes both afterwards; main's status.
int run_benchmarks_on_settings(int argc, char** argv);
// The same on a machine whose configuration is loaded, with the log at the configuration's default
// threshold, and whose session database is open too, parcel ids ready.
int run_benchmarks_on_databases(int argc, char** argv);

// The text (names, values, times) of the settings journal's rows, once every queued write is in:
// how near the journal is to its bound.
std::uint64_t settings_journal_text();
