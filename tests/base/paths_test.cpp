// The installation paths in a temporary installation: where home, work, temp and output go, the
// directories set-up creates, a file in the way, and the JSON view.
#include "base/json_utils.h"
#include "base/model.h"
#include "base/paths.h"
#include "test_env.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace {

class paths_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    bin = root / "app" / "bin";
    machine_set_executable((bin / "tx50a").string());
    machine_code_init();
  }

  std::string setup_error() {
    try {
      paths_setup();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no error";
  }

  fs::path bin;
};

TEST_F(paths_test, per_model_directories_are_created) {
  paths_setup();
  EXPECT_EQ(path_work(), programdata / "progent-tx50a");
  EXPECT_EQ(path_temp(), tmpdir / "progent-tx50a");
  EXPECT_EQ(path_output(), path_temp());
  for (const auto& directory : {path_work(), path_temp(), path_output() / "logs"})
    EXPECT_TRUE(fs::is_directory(directory)) << directory;
}

TEST_F(paths_test, home_from_the_environment_or_beside_the_program) {
  paths_setup();
  EXPECT_EQ(path_system(), home);
  EXPECT_EQ(path_lib(), home / "lib");
  EXPECT_EQ(path_bin(), bin);

  set_env("ZUBAL_HOME_PATH", nullptr);
  paths_setup();
  EXPECT_EQ(path_system(), root / "app");
  EXPECT_EQ(path_lib(), root / "app" / "lib");

  set_env("ZUBAL_HOME_PATH", "relative/home");
  paths_setup();
  EXPECT_EQ(path_system(), fs::path("relative/home"));
}

TEST_F(paths_test, a_second_setup_changes_nothing) {
  paths_setup();
  const std::string first = paths_info();
  std::ofstream((path_work() / "kept.txt").string()) << "kept";
  paths_setup();
  EXPECT_EQ(paths_info(), first);
  EXPECT_EQ(read_file(path_work() / "kept.txt"), "kept");
}

TEST_F(paths_test, a_file_in_the_way_fails_the_setup) {
  const fs::path in_the_way[] = {programdata / "progent-tx50a", tmpdir / "progent-tx50a", tmpdir / "progent-tx50a" / "logs"};
  for (const auto& file : in_the_way) {
    fs::remove_all(programdata / "progent-tx50a");
    fs::remove_all(tmpdir / "progent-tx50a");
    fs::create_directories(file.parent_path());
    std::ofstream(file.string()) << "a file";
    EXPECT_EQ(setup_error(), "I cannot create this basic path.") << file;
  }
}

TEST_F(paths_test, system_folders_fall_back) {
  set_env("PROGRAMDATA", nullptr);
  set_env("XDG_DATA_HOME", (root / "xdg").c_str());
  EXPECT_EQ(machine_data_folder(), root / "xdg");
  set_env("XDG_DATA_HOME", nullptr);
  set_env("HOME", (root / "user").c_str());
  EXPECT_EQ(machine_data_folder(), root / "user" / ".local" / "share");
  EXPECT_EQ(system_temp_folder(), tmpdir);
  set_env("TMPDIR", nullptr);
  EXPECT_EQ(system_temp_folder(), fs::path("/tmp"));
  set_env("TMPDIR", "");
  EXPECT_EQ(system_temp_folder(), fs::path("/tmp"));
}

TEST_F(paths_test, json_view_of_the_paths) {
  paths_setup();
  const std::string info = paths_info();
  EXPECT_EQ(info.find('\n'), std::string::npos);
  EXPECT_EQ(info.rfind("{\"path_bin()\":", 0), 0u) << info;
  const Json::Value json = string_to_json(info);
  EXPECT_EQ(json.getMemberNames(),
            (std::vector<std::string>{"path_bin()", "path_inst()", "path_lib()", "path_output()", "path_system()",
                                      "path_temp()", "path_work()"}));
  EXPECT_EQ(json["path_inst()"], json["path_system()"]);
  EXPECT_EQ(json["path_temp()"], json["path_output()"]);
  EXPECT_EQ(json["path_work()"].asString(), path_work().string());
  EXPECT_EQ(json["path_bin()"].asString(), bin.string());
  EXPECT_EQ(json, paths_to_json());
}

}  // namespace
