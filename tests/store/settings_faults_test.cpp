// The settings writer when the file cannot be written, on a real settings file: another connection
// holding the write lock, and a full disk (a file-size limit). A drain is all or nothing, its
// writes wait for the fault to clear and then reach the file in order; a lasting failure is told
// to the operator and fails the close; whole-store operations refuse to run over writes they
// cannot store.
#include "base/botex.h"
#include "base/notifier.h"
#include "base/paths.h"
#include "base/sqlite_utils.h"
#include "settings_fixture.h"
#include "sqlite_faults.h"
#include "sqlite_file.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <boost/filesystem/operations.hpp>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

using namespace std::chrono_literals;

// A fault in force until the step it returns clears it.
using fault_clearer = std::function<void()>;

fault_clearer lock_the_file(const fs::path& file) {
  auto holder = std::make_shared<write_lock_holder>(file);
  EXPECT_TRUE(holder->holds());
  return [holder] { holder->release(); };
}

fault_clearer fill_the_disk(const fs::path&) {
  // With the log emptied into the file the next commit must write past the limit.
  EXPECT_TRUE(sqlite_exec(settings_db(), "PRAGMA wal_checkpoint(TRUNCATE);"));
  auto limit = std::make_shared<file_size_limit>(0);
  return [limit] { limit->lift(); };
}

struct fault_case {
  const char* name;
  fault_clearer (*begin)(const fs::path& file);
};

const fault_case faults[] = {
    {"a second connection holds the write lock", lock_the_file},
    {"the disk is full", fill_the_disk},
};

class settings_faults_test : public settings_file_test {
protected:
  void SetUp() override {
    settings_file_test::SetUp();
    open_settings();
    settings_rollback(0);
    be_impatient();
    notifier_set([this](message_kind kind, const std::string&, const std::string& text) {
      std::lock_guard lock(m_notices_mutex);
      m_notices.push_back({kind, text});
    });
  }
  void TearDown() override {
    EXPECT_EQ(settings_db_flush().unwritten, 0u) << "writes left behind";
    notifier_set({});
    settings_file_test::TearDown();
  }

  // The store waits 5 s for a file another connection writes; the tests make it give up sooner.
  static void be_impatient() { sqlite3_busy_timeout(settings_db(), 50); }

  // The texts the operator was shown, of one kind.
  std::vector<std::string> notices(message_kind kind = message_kind::error) {
    std::lock_guard lock(m_notices_mutex);
    std::vector<std::string> texts;
    for (const auto& [shown, text] : m_notices)
      if (shown == kind) texts.push_back(text);
    return texts;
  }

  std::string value_in_file(const std::string& key) {
    return sqlite_scalar(settings_file(), "SELECT value FROM settings WHERE name = '" + key + "';");
  }
  std::vector<std::string> journal_in_file(const std::string& key) {
    std::vector<std::string> values;
    for (const auto& row : sqlite_query(settings_file(), "SELECT value FROM history WHERE name = '" + key +
                                                             "' ORDER BY rowid;"))
      values.push_back(row[0]);
    return values;
  }
  // Those of the keys whose current row is not the newest of their journal rows.
  std::string keys_where_the_tables_disagree(const std::vector<std::string>& keys) {
    std::string disagreeing;
    for (const auto& key : keys) {
      const auto journal = journal_in_file(key);
      if (journal.empty() || journal.back() != value_in_file(key)) disagreeing += key + ";";
    }
    return disagreeing;
  }

private:
  std::mutex m_notices_mutex;
  std::vector<std::pair<message_kind, std::string>> m_notices;
};

TEST_F(settings_faults_test, writes_of_a_failed_drain_reach_the_file_in_order_once_the_fault_clears) {
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    const std::string taught = std::string("taught while ") + fault.name;
    const std::string count = std::string("count while ") + fault.name;
    settings_set_string(taught, "111");
    ASSERT_EQ(settings_db_flush().unwritten, 0u);

    fault_clearer clear = fault.begin(settings_file());
    settings_set_string(taught, "222");
    settings_set_int64(count, 7);
    settings_set_string(taught, "333");
    const settings_db_drain during = settings_db_flush();
    EXPECT_EQ(settings_get_string(taught, ""), "333");
    clear();

    EXPECT_EQ(during.unwritten, 3u);
    EXPECT_FALSE(during.failure.empty());
    // Nobody asks: the writer tries again on its own.
    EXPECT_TRUE(holds_within([&] { return value_in_file(taught) == "333" && value_in_file(count) == "7"; }, 10s));
    EXPECT_EQ(journal_in_file(taught), (std::vector<std::string>{"111", "222", "333"}));
    EXPECT_EQ(journal_in_file(count), std::vector<std::string>{"7"});
    EXPECT_EQ(keys_where_the_tables_disagree({taught, count}), "");
  }
}

TEST_F(settings_faults_test, a_failed_drain_leaves_both_tables_as_they_were) {
  settings_set_string("taught", "111");
  ASSERT_EQ(settings_db_flush().unwritten, 0u);
  write_lock_holder lock(settings_file());
  settings_set_string("taught", "222");
  ASSERT_EQ(settings_db_flush().unwritten, 1u);
  EXPECT_EQ(lock.query("SELECT value FROM settings WHERE name = 'taught';"), sqlite_rows{{"111"}});
  EXPECT_EQ(lock.query("SELECT value FROM history WHERE name = 'taught';"), sqlite_rows{{"111"}});
  lock.release();
  EXPECT_EQ(settings_db_flush().unwritten, 0u);
  EXPECT_EQ(value_in_file("taught"), "222");
  EXPECT_EQ(keys_where_the_tables_disagree({"taught"}), "");
}

TEST_F(settings_faults_test, a_lasting_failure_is_told_once_fails_the_close_and_loses_nothing) {
  settings_set_string("taught", "111");
  ASSERT_EQ(settings_db_flush().unwritten, 0u);
  fault_clearer clear = fill_the_disk(settings_file());
  settings_set_string("taught", "444");
  const bool told = holds_within([&] { return !notices().empty(); }, 10s);
  std::string close_failure;
  try {
    db_settings_close();
  } catch (const botex& e) {
    EXPECT_EQ(botex_code(e), BE_GENERIC);
    close_failure = botex_info_of(e)["info"].asString();
  }
  clear();

  ASSERT_TRUE(told);
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_NE(notices()[0].find("The settings file cannot be written: "), std::string::npos) << notices()[0];
  EXPECT_NE(notices()[0].find("\n1 changed settings wait in memory"), std::string::npos) << notices()[0];
  EXPECT_EQ(settings_db(), nullptr);
  EXPECT_NE(close_failure.find("The settings file " + settings_file().string() + " could not be written ("),
            std::string::npos)
      << close_failure;
  EXPECT_NE(close_failure.find("): 1 changed settings are not stored."), std::string::npos) << close_failure;

  // The writes stay queued: the next opening in this process stores them.
  db_settings_init();
  EXPECT_EQ(settings_db_flush().unwritten, 0u);
  EXPECT_EQ(journal_in_file("taught"), (std::vector<std::string>{"111", "444"}));
  EXPECT_EQ(keys_where_the_tables_disagree({"taught"}), "");
  EXPECT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices(message_kind::information),
            std::vector<std::string>{"The settings file can be written again; every changed setting is stored."});
}

TEST_F(settings_faults_test, whole_store_operations_refuse_writes_they_cannot_store) {
  settings_set_string("kept", "old");
  ASSERT_EQ(settings_db_flush().unwritten, 0u);
  write_lock_holder lock(settings_file());
  settings_set_string("kept", "new");

  BOT_ERROR rollback_code = BE_NONERROR;
  try {
    settings_rollback(60);
  } catch (const botex& e) {
    rollback_code = botex_code(e);
  }
  EXPECT_EQ(rollback_code, BE_SQLITE);
  EXPECT_EQ(settings_get_string("kept", ""), "new");  // the caches are as they were
  EXPECT_FALSE(db_settings_backup());
  EXPECT_FALSE(fs::exists(settings_file().string() + ".0"));

  lock.release();
  EXPECT_EQ(settings_db_flush().unwritten, 0u);
  EXPECT_EQ(value_in_file("kept"), "new");
}

TEST_F(settings_faults_test, forgetting_keeps_the_entries_whose_writes_are_not_in_the_file) {
  const auto picks_the_key = [](const std::string& key) { return key == "stem&L1"; };
  settings_set_string("stem&L1", "stored");
  ASSERT_EQ(settings_db_flush().unwritten, 0u);

  write_lock_holder lock(settings_file());
  settings_set_string("stem&L1", "pending");
  settings_forget(picks_the_key);
  EXPECT_EQ(settings_get_string("stem&L1", "default"), "pending");
  lock.release();
  ASSERT_EQ(settings_db_flush().unwritten, 0u);

  // Once in the file the entry goes, and the next get reads the row again.
  ASSERT_TRUE(sqlite_exec(settings_db(), "UPDATE settings SET value = 'changed in the file' WHERE name = 'stem&L1';"));
  settings_forget(picks_the_key);
  EXPECT_EQ(settings_get_string("stem&L1", "default"), "changed in the file");
}

// What waiters are told, and when: a waiter starts its drain at once and is told once the writes
// queued before it are in the file, or that their drain failed; the writes queued while a drain runs
// wait for the next, and their waiters share its one commit.
TEST_F(settings_faults_test, waiters_for_the_queued_writes_are_told_of_their_commit_or_its_failure) {
  struct told_state {
    std::mutex mutex;
    std::vector<std::string> outcomes;
  };
  const auto told = std::make_shared<told_state>();
  const auto waiter = [told](std::string key, std::string value) {
    return [told, key, value](const std::string& failure) {
      // What another program reads of the key at the moment the waiter is told.
      const std::string read = sqlite_scalar(path_work() / db_settings_file_name(),
                                             "SELECT value FROM settings WHERE name = '" + key + "';");
      std::lock_guard lock(told->mutex);
      told->outcomes.push_back(key + (failure.empty() ? " stored: " + read : " failed: " + failure));
    };
  };
  const auto outcomes = [told](std::size_t count) {
    EXPECT_TRUE(holds_within([&] {
      std::lock_guard lock(told->mutex);
      return told->outcomes.size() >= count;
    }, 10s));
    std::lock_guard lock(told->mutex);
    return std::exchange(told->outcomes, {});
  };
  EXPECT_FALSE(settings_db_when_stored(waiter("nothing", ""))) << "nothing queued, nothing to wait for";

  // The first drain waits for the lock with its one write; the three sets made meanwhile go in the
  // next, one commit for all three. The keys are cached first: a drain that waits for the lock
  // holds the connection, and a set of a key not yet cached would read the file.
  const std::vector<std::string> later_keys{"second", "third", "fourth"};
  for (const auto& key : later_keys) settings_get_string(key, "");
  std::atomic<int> commits{0};
  sqlite3_commit_hook(
      settings_db(),
      [](void* counted) {
        ++*static_cast<std::atomic<int>*>(counted);
        return 0;
      },
      &commits);
  sqlite3_busy_timeout(settings_db(), 60000);
  auto lock = std::make_unique<write_lock_holder>(settings_file());
  ASSERT_TRUE(lock->holds());
  settings_set_string("first", "1");
  ASSERT_TRUE(settings_db_when_stored(waiter("first", "1")));
  std::this_thread::sleep_for(100ms);
  for (const auto& key : later_keys) {
    settings_set_string(key, "2");
    ASSERT_TRUE(settings_db_when_stored(waiter(key, "2")));
  }
  lock.reset();
  EXPECT_EQ(outcomes(4), (std::vector<std::string>{"first stored: 1", "second stored: 2", "third stored: 2",
                                                   "fourth stored: 2"}));
  sqlite3_commit_hook(settings_db(), nullptr, nullptr);
  EXPECT_EQ(commits.load(), 2);

  // A drain that fails tells its waiters the failure; the writes stay queued for later.
  be_impatient();
  fault_clearer clear = lock_the_file(settings_file());
  settings_set_string("first", "3");
  ASSERT_TRUE(settings_db_when_stored(waiter("first", "3")));
  const std::vector<std::string> failed = outcomes(1);
  clear();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0], "first failed: database is locked [5]/[5]");
  ASSERT_EQ(settings_db_flush().unwritten, 0u);
  EXPECT_EQ(value_in_file("first"), "3");
}

}  // namespace
