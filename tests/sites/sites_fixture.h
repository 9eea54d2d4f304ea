// The site tests' machine: a model selected in the temporary home, the configuration loaded from
// the environment the test sets, a settings file for the options, the session database for the
// projects, and the log captured at trace level. The PLC tests put the simulated PLC at the other
// end of a pseudo-terminal pair and point fp0r_port at it; the clamps that settle for the option
// times share one check of their wait.
#pragma once

#include "base/notifier.h"
#include "log_capture.h"
#include "options/options.h"
#include "plc_sim.h"
#include "records/project.h"
#include "settings_fixture.h"
#include "sites/zu_clamp.h"
#include "store/config.h"
#include "store/db_s.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class sites_test : public settings_file_test {
protected:
  void TearDown() override {
    notifier_set(nullptr);
    if (m_session_open) db_s_close();
    log.reset();
    plc.reset();
    settings_file_test::TearDown();
  }

  // Selects the model with the configuration keys set, opens the settings (and the session
  // database when asked) and starts the log.
  void start(const std::string& model, std::initializer_list<std::pair<const char*, const char*>> keys = {},
             bool with_session = false) {
    for (const auto& [key, value] : keys) set_env(key, value);
    open_settings(model);
    // The settings caches live as long as the process; a rollback of nothing empties them.
    settings_rollback(0);
    log.emplace();
    conf_init();
    if (with_session) {
      db_s_init();
      m_session_open = true;
      project_reset();
    }
  }

  // start with the simulated PLC speaking the protocol, fp0r_mounted "real" and fp0r_port its pty.
  void start_with_plc(const std::string& model, plc_simulator::protocol kind,
                      std::initializer_list<std::pair<const char*, const char*>> keys = {}) {
    plc = std::make_unique<plc_simulator>(kind);
    set_env("fp0r_mounted", "real");
    set_env("fp0r_port", plc->slave_path().c_str());
    start(model, keys);
  }

  // Keeps the message boxes shown from now on.
  void record_messages() {
    notifier_set([this](message_kind, const std::string& caption, const std::string& text) {
      const std::lock_guard lock(m_messages_mutex);
      m_messages.push_back(caption + " | " + text);
    });
  }
  std::vector<std::string> messages() {
    const std::lock_guard lock(m_messages_mutex);
    return m_messages;
  }

  std::unique_ptr<plc_simulator> plc;
  std::optional<log_capture> log;

private:
  bool m_session_open = false;
  std::mutex m_messages_mutex;
  std::vector<std::string> m_messages;
};

// Every chunk a read callback or status signal received, in order.
class chunk_recorder {
public:
  void operator()(const char* data, std::size_t length) {
    const std::lock_guard lock(m_mutex);
    m_chunks.emplace_back(data, length);
  }
  std::vector<std::string> chunks() const {
    const std::lock_guard lock(m_mutex);
    return m_chunks;
  }
  std::string joined() const {
    std::string all;
    for (const auto& chunk : chunks()) all += chunk;
    return all;
  }

private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_chunks;
};

// The settling of a clamp that waits out clamp_on_wait after a switch on and clamp_off_wait after a
// switch off: each direction in turn with its own time long and the other one 0, so that a wait of
// the wrong direction's time, or none, returns too early.
inline void expect_wait_to_sleep_out_the_last_switchs_time(CZuClamp& clamp) {
  using namespace std::chrono_literals;
  const struct {
    bool on;
    const char* on_wait;
    const char* off_wait;
  } cases[] = {{true, "300", "0"}, {false, "0", "300"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on ? "switched on" : "switched off");
    option_clamp_on_wait_set(c.on_wait);
    option_clamp_off_wait_set(c.off_wait);
    clamp.Switch(!c.on);
    clamp.Wait();
    const auto switched = std::chrono::steady_clock::now();
    clamp.Switch(c.on);
    clamp.Wait();
    EXPECT_GE(std::chrono::steady_clock::now() - switched, 300ms);
    EXPECT_EQ(clamp.IsOn(), c.on);
  }
}
