// The discovery responder on a free UDP port of the shared I/O service.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"
#include "log_capture.h"
#include "test_env.h"

#include "base/ios.h"
#include "net/lighthouse.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/system/system_error.hpp>
#include <gmock/gmock.h>

#include <algorithm>
#include <thread>
#include <vector>

using ::testing::HasSubstr;

namespace {

class lighthouse_test : public model_env_test {
protected:
  static void SetUpTestSuite() { io_service_start(); }
  static void TearDownTestSuite() {
    io_service_stop();
    io_service_thread_join();
  }
  void SetUp() override {
    model_env_test::SetUp();
    lighthouse_start(0);
    port = lighthouse_port();
    ASSERT_NE(port, 0);
  }
  void TearDown() override {
    lighthouse_stop();
    model_env_test::TearDown();
  }
  std::uint16_t port = 0;
};

// The send's records may follow the echo's arrival: the log text once it holds every record, or
// after a bounded wait.
std::string log_text_with(const log_capture& log, const std::vector<std::string>& records) {
  std::string text;
  for (int attempt = 0; attempt < 100; ++attempt) {
    text = log.text();
    if (std::all_of(records.begin(), records.end(), [&](const std::string& r) { return text.find(r) != std::string::npos; }))
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return text;
}

}  // namespace

TEST_F(lighthouse_test, echoes_a_datagram_to_its_sender_with_its_records) {
  log_capture log;
  const auto answer = udp_exchange(port, "hello");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->data, "hello");
  EXPECT_EQ(answer->from_port, port);
  const std::vector<std::string> records{"lighthouse / data: hello", "lighthouse / length: 5",
                                         "lighthouse \\ data: hello", "lighthouse \\ length: 5"};
  const std::string text = log_text_with(log, records);
  for (const auto& record : records) EXPECT_THAT(text, HasSubstr(record));
}

TEST_F(lighthouse_test, long_datagrams_are_cut_and_a_shorter_one_echoes_only_its_bytes) {
  const std::string long_datagram(1500, 'L');
  const auto cut = udp_exchange(port, long_datagram);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->data, std::string(1024, 'L'));
  const auto short_answer = udp_exchange(port, "short");
  ASSERT_TRUE(short_answer);
  EXPECT_EQ(short_answer->data, "short");
}

TEST_F(lighthouse_test, an_empty_datagram_is_logged_and_later_ones_are_still_answered) {
  log_capture log;
  EXPECT_FALSE(udp_exchange(port, "", std::chrono::milliseconds(300)));
  EXPECT_THAT(log_text_with(log, {"lighthouse read error: "}), HasSubstr("lighthouse read error: "));
  const auto answer = udp_exchange(port, "after empty");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->data, "after empty");
}

TEST_F(lighthouse_test, two_senders_get_their_own_answers) {
  for (const std::string probe : {"first sender", "second sender"}) {
    const auto answer = udp_exchange(port, probe);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->data, probe);
  }
}

TEST_F(lighthouse_test, a_taken_port_raises_the_bind_error) {
  try {
    lighthouse_start(port);
    FAIL() << "no error";
  } catch (const boost::system::system_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("bind"));
  }
  // The running responder is untouched.
  EXPECT_EQ(lighthouse_port(), port);
  EXPECT_TRUE(udp_exchange(port, "still"));
}

class lighthouse_life_test : public model_env_test {};

TEST_F(lighthouse_life_test, stop_without_responder_writes_its_two_records) {
  log_capture log;
  lighthouse_stop();
  lighthouse_stop();
  EXPECT_THAT(log.text(), HasSubstr("stopping lighthouse."));
  EXPECT_THAT(log.text(), HasSubstr("lighthouse stopped."));
  EXPECT_EQ(lighthouse_port(), 0);
}
