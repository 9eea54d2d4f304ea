#include "base/paths.h"

#include "base/json_utils.h"
#include "base/model.h"

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace {

struct installation_paths {
  fs::path home;
  fs::path work;
  fs::path temp;
  fs::path output;
};

// A script may run paths_setup again while other threads read; the lock keeps each read whole.
std::mutex paths_mutex;
installation_paths paths;

installation_paths current() {
  std::lock_guard lock(paths_mutex);
  return paths;
}

void create_directory_or_fail(const fs::path& directory) {
  boost::system::error_code error;
  fs::create_directories(directory, error);
  if (error || !fs::is_directory(directory)) throw std::runtime_error("I cannot create this basic path.");
}

}  // namespace

fs::path machine_data_folder() {
  if (const char* programdata = std::getenv("PROGRAMDATA"); programdata && *programdata) return programdata;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/") / ".local" / "share";
}

fs::path system_temp_folder() {
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && *tmpdir) return tmpdir;
  return "/tmp";
}

void paths_setup() {
  installation_paths next;
  if (const char* home = std::getenv("ZUBAL_HOME_PATH")) next.home = home;
  else next.home = path_bin().parent_path();
  const std::string model = machine_model();
  next.temp = fs::absolute(system_temp_folder() / model);
  next.work = fs::absolute(machine_data_folder() / model);
  next.output = next.temp;
  create_directory_or_fail(next.work);
  create_directory_or_fail(next.temp);
  create_directory_or_fail(next.output);
  create_directory_or_fail(next.output / "logs");
  std::lock_guard lock(paths_mutex);
  paths = next;
}

fs::path path_system() { return current().home; }
fs::path path_work() { return current().work; }
fs::path path_temp() { return current().temp; }
fs::path path_output() { return current().output; }
fs::path path_lib() { return path_system() / "lib"; }
fs::path path_bin() { return fs::absolute(fs::path(machine_executable_path())).lexically_normal().parent_path(); }

Json::Value paths_to_json() {
  Json::Value json(Json::objectValue);
  json["path_work()"] = path_work().string();
  json["path_lib()"] = path_lib().string();
  json["path_temp()"] = path_temp().string();
  json["path_output()"] = path_output().string();
  json["path_bin()"] = path_bin().string();
  json["path_system()"] = path_system().string();
  json["path_inst()"] = path_system().string();
  return json;
}

std::string paths_info() { return json_to_string(paths_to_json()); }
