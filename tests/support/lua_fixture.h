// A fresh Lua state of the program, its log at trace and a temporary current directory for the
// script files; scripts hand values to the test with note(text).
#pragma once

#include "log_capture.h"
#include "lua/lua_bind.h"
#include "lua/scriptify.h"
#include "script/lua_bindings.h"
#include "test_env.h"

#include <boost/filesystem/fstream.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Scripts hand values to the test with note(text): installs note into the current Lua state and
// runs script files of the current directory.
class lua_notes {
public:
  void install() {
    lua_with_state([this](lua_State* L) {
      luab::set_function(L, "note", [this](const std::string& text) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_notes.push_back(text);
      });
    });
  }
  // Writes the script into the current directory; returns its name.
  static std::string script(const std::string& name, const std::string& text) {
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

private:
  std::mutex m_mutex;
  std::vector<std::string> m_notes;
};

// A chunk that notes the value of each Lua expression as text, or "!" and the error's text.
inline std::string noted_lines(const std::vector<std::string>& expressions) {
  std::string chunk;
  for (const std::string& expression : expressions)
    chunk += "do local ok, value = pcall(function() return " + expression +
             " end) note(ok and tostring(value) or '!' .. tostring(value)) end\n";
  return chunk;
}

// The value of a Lua expression as tostring gives it, run as a chunk of its own in the current
// state. The value passes through the global of that name: callers on several threads at once each
// name their own.
inline std::string lua_value_of(const std::string& expression, const std::string& global = "lua_value") {
  lua_run_chunk(global + " = tostring((" + expression + "))", global);
  std::string value;
  lua_with_state([&](lua_State* L) {
    lua_getglobal(L, global.c_str());
    value = luab::to_text(L, -1);
    lua_pop(L, 1);
  });
  return value;
}

class lua_state_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    select_model();
    log.emplace();
    enter_directory(root / "cwd");
    lua_init();
    m_notes.install();
  }
  void TearDown() override {
    lua_release();
    log.reset();
    temp_env_test::TearDown();
  }

  std::string script(const std::string& name, const std::string& text) { return lua_notes::script(name, text); }
  std::vector<std::string> run(const std::string& text) { return m_notes.run(text); }
  std::vector<std::string> take_notes() { return m_notes.take_notes(); }
  // Into a state of the test's own making.
  void install_notes() { m_notes.install(); }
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
  lua_notes m_notes;
};

// The same state initialised with the program's registrations of the machine's types and functions,
// which are taken out of their slots again at the end.
class lua_registered_test : public lua_state_test {
protected:
  void SetUp() override {
    lua_install_registrations();
    lua_state_test::SetUp();
  }
  void TearDown() override {
    lua_state_test::TearDown();
    for (int slot = 0; slot <= static_cast<int>(lua_registration::parcel); ++slot)
      lua_set_registration(static_cast<lua_registration>(slot), nullptr);
  }
};
