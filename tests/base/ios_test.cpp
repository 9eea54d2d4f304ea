#include "base/botex.h"
#include "base/ios.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Bound of every wait below; reaching it means the handler never ran.
constexpr auto patience = 60s;

TEST(io_service_thread_count, one_per_hardware_thread_and_never_none) {
  const std::pair<unsigned, std::size_t> cases[] = {{0, 1}, {1, 1}, {2, 2}, {16, 16}};
  for (const auto& [hardware, workers] : cases) EXPECT_EQ(io_service_thread_count(hardware), workers) << hardware;
}

TEST(io_service_DeathTest, an_exception_leaving_a_handler_ends_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        boost::asio::post(io_service_get(), [] { throw std::runtime_error("handler failed"); });
        io_service_start();
        std::this_thread::sleep_for(patience);
      },
      "handler failed");
}

// The C++ library names only the type of an exception that is not one of its own; the report adds
// the botex's message and the place that raised it, and leaves the library's text for the others.
TEST(io_service_DeathTest, an_uncaught_botex_is_reported_with_its_message_and_where_it_was_raised) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[] { BOT_THROW(BE_GENERIC, "the card is gone"); },
       R"(uncaught botex \(raised at .*ios_test\.cpp:[0-9]+\): Found an error with message:.the card is gone)"},
      {[] { throw std::runtime_error("handler failed"); }, "what\\(\\): +handler failed"},
  };
  for (const auto& [raise, reported] : cases) {
    EXPECT_DEATH(
        {
          report_uncaught_botex();
          boost::asio::post(io_service_get(), raise);
          io_service_start();
          std::this_thread::sleep_for(patience);
        },
        reported);
  }
}

// The service is process-wide and never restarts, so its whole life is one test.
TEST(io_service, runs_handlers_from_start_to_stop) {
  std::promise<std::thread::id> early;
  boost::asio::post(io_service_get(), [&] { early.set_value(std::this_thread::get_id()); });
  auto early_ran = early.get_future();
  EXPECT_EQ(io_service_threads(), 0u);
  EXPECT_EQ(early_ran.wait_for(0s), std::future_status::timeout) << "ran before any worker existed";

  io_service_start();
  EXPECT_EQ(io_service_threads(), io_service_thread_count(std::thread::hardware_concurrency()));
  ASSERT_EQ(early_ran.wait_for(patience), std::future_status::ready);
  EXPECT_NE(early_ran.get(), std::this_thread::get_id());

  // A handler still running when the stop comes finishes, and may still reach the service while
  // the join waits for it; what is queued after the stop never runs.
  std::promise<void> running;
  std::promise<void> release;
  std::promise<void> finished;
  boost::asio::post(io_service_get(), [&] {
    running.set_value();
    release.get_future().wait();
    io_service_get();
    finished.set_value();
  });
  ASSERT_EQ(running.get_future().wait_for(patience), std::future_status::ready);
  io_service_stop();
  bool late_ran = false;
  boost::asio::post(io_service_get(), [&] { late_ran = true; });
  std::thread releaser([&] {
    std::this_thread::sleep_for(100ms);
    release.set_value();
  });
  io_service_thread_join();
  releaser.join();
  EXPECT_EQ(finished.get_future().wait_for(0s), std::future_status::ready);
  EXPECT_FALSE(late_ran);
  EXPECT_EQ(io_service_threads(), 0u);
}

}  // namespace
