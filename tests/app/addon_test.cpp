// The add-on process and its record "Cool" in the POSIX shared memory; one test at a time (the
// record is the machine's, not the test's).
#include "app/boot_ui.h"
#include "base/botex.h"
#include "base/close_signals.h"
#include "base/process_start.h"
#include "log_capture.h"
#include "message_recorder.h"
#include "proc_status.h"
#include "store/config.h"
#include "test_env.h"

#include <boost/filesystem/operations.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <gmock/gmock.h>

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;

namespace bip = boost::interprocess;

namespace {

class addon_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    select_model();
    log.emplace();
    bip::shared_memory_object::remove("Cool");
    configure("/bin/sleep", "60");
  }
  void TearDown() override {
    zubal_stop_addon();
    bip::shared_memory_object::remove("Cool");
    log.reset();
    temp_env_test::TearDown();
  }

  void configure(const char* exe, const char* args) {
    set_env("addon_exe", exe);
    set_env("addon_args", args);
    conf_init();
  }
  // The id in the record, nullopt without record.
  static std::optional<std::int32_t> recorded() {
    std::int32_t id = 0;
    if (!read_record(0, &id, sizeof id)) return std::nullopt;
    return id;
  }
  // The start time beside the id.
  static std::optional<std::uint64_t> recorded_start() {
    std::uint64_t start = 0;
    if (!read_record(4, &start, sizeof start)) return std::nullopt;
    return start;
  }
  static bool read_record(std::size_t offset, void* value, std::size_t size) {
    try {
      bip::shared_memory_object record(bip::open_only, "Cool", bip::read_only);
      const bip::mapped_region region(record, bip::read_only, 0, 1000);
      std::memcpy(value, static_cast<const char*>(region.get_address()) + offset, size);
      return true;
    } catch (const bip::interprocess_exception&) {
      return false;
    }
  }
  static void record(std::int32_t id, std::uint64_t start = 0) {
    bip::shared_memory_object record(bip::open_or_create, "Cool", bip::read_write);
    record.truncate(1000);
    const bip::mapped_region region(record, bip::read_write, 0, 1000);
    std::memcpy(region.get_address(), &id, sizeof id);
    std::memcpy(static_cast<char*>(region.get_address()) + 4, &start, sizeof start);
  }
  static std::string executable_of(int pid) {
    boost::system::error_code error;
    return boost::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).filename().string();
  }
  // A child of program_child runs its program only once it has called exec.
  static void wait_for_exec(const program_child& child, const std::string& executable) {
    for (int i = 0; i < 5000 && executable_of(child.pid()) != executable; ++i) usleep(1000);
    ASSERT_EQ(executable_of(child.pid()), executable);
  }

  std::optional<log_capture> log;
  message_recorder shown;
};

TEST_F(addon_test, the_started_add_on_is_recorded_and_the_stop_ends_it_and_clears_the_record) {
  zubal_start_addon();
  const std::optional<std::int32_t> id = recorded();
  ASSERT_TRUE(id && *id > 0);
  EXPECT_EQ(executable_of(*id), "sleep");
  EXPECT_EQ(recorded_start(), process_start_time(*id));
  EXPECT_EQ(log->count("-/bin/sleep\n"), 1u);
  EXPECT_EQ(log->count("-60\n"), 1u);
  zubal_stop_addon();
  EXPECT_EQ(recorded(), 0);
  EXPECT_EQ(recorded_start(), 0u);
  EXPECT_NE(::kill(*id, 0), 0) << "the add-on still runs";
  EXPECT_TRUE(shown.messages().empty());
}

// Started as the program starts it: from a thread that blocks the close signals, in a process that
// may ignore others.
TEST_F(addon_test, the_add_on_starts_with_the_signals_a_shell_gives_and_a_sigterm_ends_it) {
  const ignored_signals ignored({SIGPIPE, SIGHUP});
  std::thread([] {
    block_close_signals();
    zubal_start_addon();
  }).join();
  const std::optional<std::int32_t> id = recorded();
  ASSERT_TRUE(id && *id > 0);
  EXPECT_EQ(signals_unlike_a_shells(*id), "");
  ::kill(*id, SIGTERM);
  EXPECT_TRUE(eventually([&] { return process_ended(*id); })) << "the add-on outlived its SIGTERM";
}

TEST_F(addon_test, an_add_on_left_by_an_earlier_run_is_ended_before_the_new_one_starts) {
  program_child earlier(program_child::other_program{"/bin/sleep"}, {"60"});
  wait_for_exec(earlier, "sleep");
  record(earlier.pid(), process_start_time(earlier.pid()).value_or(0));
  zubal_start_addon();
  EXPECT_EQ(earlier.wait(30).status, 128 + SIGKILL);
  EXPECT_NE(recorded(), earlier.pid());
  EXPECT_TRUE(shown.messages().empty());
}

TEST_F(addon_test, a_recorded_id_now_naming_another_run_of_the_add_ons_executable_leaves_it_running) {
  program_child stranger(program_child::other_program{"/bin/sleep"}, {"60"});
  wait_for_exec(stranger, "sleep");
  const std::optional<std::uint64_t> start = process_start_time(stranger.pid());
  ASSERT_TRUE(start);
  // The record of an earlier add-on whose id the stranger got when it had ended.
  for (const std::uint64_t earlier_start : {*start - 1, std::uint64_t{0}}) {
    record(stranger.pid(), earlier_start);
    zubal_start_addon();
    EXPECT_NE(recorded(), stranger.pid());
    zubal_stop_addon();
  }
  EXPECT_EQ(log->count("not the add-on; it is left running."), 2u);
  EXPECT_TRUE(shown.messages().empty());
  // Had it been killed, its status would say SIGKILL.
  stranger.send_signal(SIGTERM);
  EXPECT_EQ(stranger.wait(30).status, 128 + SIGTERM);
}

TEST_F(addon_test, a_recorded_id_now_naming_another_program_leaves_that_program_running) {
  program_child unrelated(program_child::other_program{"/usr/bin/tail"}, {"-f", "/dev/null"});
  wait_for_exec(unrelated, "tail");
  record(unrelated.pid());
  zubal_start_addon();
  EXPECT_EQ(executable_of(unrelated.pid()), "tail");
  EXPECT_NE(recorded(), unrelated.pid());
  EXPECT_EQ(log->count("not the add-on; it is left running."), 1u);
}

TEST_F(addon_test, a_recorded_id_of_an_ended_process_is_shown_cleared_and_the_add_on_starts) {
  program_child ended(program_child::other_program{"/bin/true"}, {});
  const int id = ended.pid();
  ASSERT_EQ(ended.wait(30).status, 0);
  record(id);
  zubal_start_addon();
  const std::vector<std::string> messages = shown.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0], ::testing::StartsWith("std exception | Exception: OpenProcess() failed"));
  EXPECT_THAT(messages[0], EndsWith(" while trying to kill: " + std::to_string(id)));
  EXPECT_GT(recorded().value_or(0), 0);
  EXPECT_NE(recorded(), id);
}

TEST_F(addon_test, a_missing_executable_fails_with_the_command_joined) {
  configure("/nonexistent/addon", "one;two");
  std::string info;
  try {
    zubal_start_addon();
  } catch (const botex& e) {
    EXPECT_EQ(botex_code(e), BE_GENERIC);
    info = botex_info_of(e)["info"].asString();
  }
  EXPECT_THAT(info, EndsWith("; /nonexistent/addon; one; two"));
  EXPECT_EQ(log->count("-/nonexistent/addon\n"), 1u);
  EXPECT_EQ(log->count(" - child:"), 1u);
  EXPECT_EQ(recorded(), 0);
}

TEST_F(addon_test, a_stop_without_record_shows_it_and_returns) {
  zubal_stop_addon();
  EXPECT_THAT(shown.messages(), ElementsAre("process exception | Exception: shm not found?"));
  EXPECT_EQ(log->count("shm not found?"), 1u);
}

}  // namespace
