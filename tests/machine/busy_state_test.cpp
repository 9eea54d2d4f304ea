#include "machine/busy_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(busy_state, the_flag_is_set_exactly_while_a_scope_lives) {
  EXPECT_FALSE(busy_state_flag);
  {
    const BusyState pass;
    EXPECT_TRUE(busy_state_flag);
  }
  EXPECT_FALSE(busy_state_flag);
}

TEST(busy_state, another_party_gets_the_token_only_while_the_holder_relinquishes_it) {
  run_token.wait();
  std::atomic<bool> taken{false};
  std::thread other([&] {
    const run_token_hold hold;
    taken = true;
  });
  // The other party waits as long as the token is held; it gets it inside the relinquish scope,
  // which ends only once the token is back.
  EXPECT_FALSE(taken);
  {
    const relinquish lend;
    other.join();
  }
  EXPECT_TRUE(taken);
  EXPECT_EQ(run_token.count(), 0);
  run_token.post();
  EXPECT_EQ(run_token.count(), 1);
}
