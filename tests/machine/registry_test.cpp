// The object registry under concurrent readers and the busy test of the job thread.
#include "machine/zu_fixtures.h"
#include "machine/zu_registry.h"
#include "machine_env.h"

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

const std::vector<std::string> k_sites = {"A1", "A2", "B1", "B2", "C1", "C2", "D1", "D2"};

// A full table of sites (the values stay empty: only the keys matter here).
zu_device_map full_sites() {
  zu_device_map sites;
  for (const auto& site : k_sites) sites[site] = nullptr;
  return sites;
}

// Runs the body on a thread that holds the busy lock the way the job thread does.
class job_thread {
public:
  job_thread() {
    m_thread = std::thread([this] {
      zubal_busy_lock();
      m_started.set_value();
      m_finish.get_future().wait();
      zubal_busy_unlock();
      m_ended.set_value();
      m_leave.get_future().wait();
    });
    m_started.get_future().wait();
  }
  ~job_thread() {
    m_leave.set_value();
    m_thread.join();
  }
  // Ends the job and waits until the lock is released; the thread itself is joined only later.
  void finish() {
    m_finish.set_value();
    m_ended.get_future().wait();
  }

private:
  std::promise<void> m_started, m_finish, m_ended, m_leave;
  std::thread m_thread;
};

TEST(registry_test, every_entry_starts_empty_and_nothing_is_busy) {
#define EXPECT_EMPTY(name, type) EXPECT_TRUE(name() == type{}) << #name;
  ZU_REGISTRY_ENTRIES(EXPECT_EMPTY)
#undef EXPECT_EMPTY
  EXPECT_FALSE(zu_registry_snapshot()->cpk_mark);
  EXPECT_FALSE(zubal_busy_p());
}

TEST(registry_test, the_busy_flag_follows_the_job_and_a_reload_is_refused_meanwhile) {
  {
    job_thread job;
    EXPECT_TRUE(zubal_busy_p());
    EXPECT_EQ(botex_text_of([] { zu_registry_reload reload; }), "Machine is busy.");
    job.finish();
    EXPECT_FALSE(zubal_busy_p());
    EXPECT_EQ(botex_text_of([] { zu_registry_reload reload; }), "");
  }
  zu_registry_reload reload;
  EXPECT_EQ(botex_text_of([] { zu_registry_reload second; }), "Machine is busy.");
}

TEST(registry_test, the_job_thread_cannot_take_the_busy_lock_twice) {
  zubal_busy_lock();
  EXPECT_THROW(zubal_busy_lock(), std::system_error);
  zubal_busy_unlock();
  EXPECT_FALSE(zubal_busy_p());
}

TEST(registry_test, readers_see_a_whole_change_or_none_while_the_machine_is_replaced) {
  constexpr int k_readers = 4;
  constexpr int k_reads = 20000;
  constexpr int k_reloads = 2000;
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < k_readers; ++r) {
    readers.emplace_back([&torn] {
      for (int i = 0; i < k_reads; ++i) {
        // The object a reader holds stays alive however often the entry is replaced meanwhile.
        if (const auto fixer = zu_fixer(); fixer && fixer->ZioTag() != "Fixer") ++torn;
        const auto sites = zu_devices().size();
        const auto snapshot = zu_registry_snapshot();
        if ((sites != 0 && sites != k_sites.size()) ||
            snapshot->zu_devices.size() != snapshot->zu_clamps.size()) {
          ++torn;
        }
      }
    });
  }
  for (int i = 0; i < k_reloads; ++i) {
    zu_registry_reload reload;
    zu_registry_update([](zu_registry_t& entries) {
      entries.zu_devices.clear();
      entries.zu_clamps.clear();
    });
    zu_fixer_set(std::make_shared<CZuFixer>());
    zu_registry_update([](zu_registry_t& entries) {
      entries.zu_devices = full_sites();
      for (const auto& site : k_sites) entries.zu_clamps[site] = nullptr;
    });
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(zu_devices().size(), k_sites.size());
  EXPECT_EQ(zu_devices().begin()->first, "A1");
  EXPECT_EQ(zu_devices().rbegin()->first, "D2");
}

TEST(registry_test, a_copy_kept_by_a_window_reaches_the_old_object_until_it_is_dropped) {
  const auto old_guard = std::make_shared<CZuGateguard>();
  zu_gateguard_set(old_guard);
  auto kept = zu_gateguard();
  {
    zu_registry_reload reload;
    zu_gateguard_set(std::make_shared<CZuGateguard>());
  }
  EXPECT_EQ(kept, old_guard);
  EXPECT_NE(zu_gateguard(), old_guard);
  EXPECT_EQ(old_guard.use_count(), 2);  // this test and the kept copy; the registry let go
  kept.reset();
  EXPECT_EQ(old_guard.use_count(), 1);
}

TEST(registry_test, an_object_let_go_by_a_change_may_read_the_registry_as_it_goes) {
  zu_head_set(nullptr);
  bool destroyed = false;
  bool registry_read = false;
  zu_gateguard_set(std::shared_ptr<CZuGateguard>(new CZuGateguard, [&](CZuGateguard* guard) {
    registry_read = zu_gateguard() == nullptr && zu_head() == nullptr;
    destroyed = true;
    delete guard;
  }));
  zu_gateguard_set(nullptr);
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(registry_read);
}

}  // namespace
