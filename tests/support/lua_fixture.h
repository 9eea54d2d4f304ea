// A fresh Lua state of the program, its log at trace and a temporary current directory for the
// script files; scripts hand values to the test with note(text).
#pragma once

#include "log_capture.h"
#include "lua/lua_bind.h"
#include "lua/scriptify.h"
#include "test_env.h"

#include <boost/filesystem/fstream.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

class lua_state_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    select_model();
    log.emplace();
    enter_directory(root / "cwd");
    lua_init();
    lua_with_state([this](lua_State* L) {
      luab::set_function(L, "note", [this](const std::string& text) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_notes.push_back(text);
      });
    });
  }
  void TearDown() override {
    lua_release();
    log.reset();
    temp_env_test::TearDown();
  }

  // Writes the script into the current directory; returns its name.
  std::string script(const std::string& name, const std::string& text) {
    boost::filesystem::ofstream(name) << text;
    return name;
  }
  // Runs the text as a script file; what it noted.
  std::vector<std::string> run(const std::string& text) {
    lua_slurp(script("run.lua", text));
    return take_notes();
  }
  std::vector<std::string> take_notes() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_notes, {});
  }
  // The text of the std::runtime_error the call raises, "" when it raises nothing.
  template <class F>
  static std::string failure_of(F call) {
    try {
      call();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }

  std::optional<log_capture> log;

private:
  std::mutex m_mutex;
  std::vector<std::string> m_notes;
};
