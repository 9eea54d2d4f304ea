// The discovery responder on a free UDP port of 127.0.0.1, on the shared I/O service; senders whose
// port the responder must not answer are bound to that port on 127.0.0.2.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"
#include "log_capture.h"
#include "test_env.h"

#include "base/ios.h"
#include "net/lighthouse.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/system_error.hpp>
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

using ::testing::HasSubstr;
namespace asio = boost::asio;
using udp = asio::ip::udp;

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
    lighthouse_start(0, "127.0.0.1");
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

// A UDP socket of the test on a given address and port (0: any free one).
class udp_peer {
public:
  udp_peer(const char* address, std::uint16_t port) : m_socket(m_loop) {
    m_socket.open(udp::v4());
    m_socket.bind(udp::endpoint(asio::ip::make_address_v4(address), port), m_bind_error);
  }
  // Why the port could not be had (a privileged port without the right to bind it), or nothing.
  const boost::system::error_code& bind_error() const { return m_bind_error; }
  std::uint16_t port() const { return m_socket.local_endpoint().port(); }

  void send_to_responder(std::uint16_t responder_port, const std::string& datagram) {
    m_socket.send_to(asio::buffer(datagram), udp::endpoint(asio::ip::address_v4::loopback(), responder_port));
  }
  // The next datagram that reaches the socket within the bound.
  std::optional<std::string> wait(std::chrono::milliseconds bound = std::chrono::milliseconds(3000)) {
    std::string buffer(2048, '\0');
    udp::endpoint from;
    std::optional<std::string> answer;
    m_socket.async_receive_from(asio::buffer(buffer), from, [&](boost::system::error_code ec, std::size_t size) {
      if (!ec) answer = buffer.substr(0, size);
    });
    m_loop.restart();
    m_loop.run_for(bound);
    if (!answer) {
      m_socket.cancel();
      m_loop.restart();
      m_loop.run();
    }
    return answer;
  }
  // Whether a datagram waits in the socket, without waiting for one.
  bool holds_a_datagram() { return m_socket.available() > 0; }

private:
  asio::io_context m_loop;
  udp::socket m_socket;
  boost::system::error_code m_bind_error;
};

// The responder answers datagrams in the order they arrive, and loopback delivers at once: once an
// ordinary sender has its echo, every datagram sent before it has had its answer, if any.
void wait_until_served(std::uint16_t responder_port) {
  udp_peer marker("127.0.0.1", 0);
  marker.send_to_responder(responder_port, "marker");
  ASSERT_EQ(marker.wait(), "marker");
}

// The counts of the records of empty datagrams in the log text: 1 for a record without a count.
std::vector<std::uint64_t> empty_datagram_counts(const std::string& log) {
  static const std::regex record(
      R"(lighthouse read error: Success(?: \((\d+) empty datagrams since the last record\))?)");
  std::vector<std::uint64_t> counts;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), record); it != std::sregex_iterator(); ++it)
    counts.push_back((*it)[1].matched ? std::stoull((*it)[1].str()) : 1);
  return counts;
}

}  // namespace

TEST(lighthouse_decision, senders_that_would_answer_back_are_refused) {
  struct sender_case {
    std::uint16_t sender_port;
    std::uint16_t own_port;
    bool answered;
  };
  const sender_case cases[] = {
      {0, 45452, false},      // no sender port
      {7, 45452, false},      // echo
      {19, 45452, false},     // chargen
      {45452, 45452, false},  // another responder on the same discovery port
      {40000, 40000, false},  // the own port, whatever it is
      {45452, 40000, true},   {1, 45452, true},     {6, 45452, true},     {8, 45452, true},
      {18, 45452, true},      {20, 45452, true},    {45451, 45452, true}, {45453, 45452, true},
      {65535, 45452, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lighthouse_answers(c.sender_port, c.own_port), c.answered) << c.sender_port << " to " << c.own_port;
}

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

TEST_F(lighthouse_test, senders_on_refused_ports_get_no_answer_and_the_others_still_do) {
  struct source_case {
    const char* what;
    std::optional<std::uint16_t> source_port;  // on 127.0.0.2 (0: any free port); none: the responder's own
    bool answered;
  };
  const source_case cases[] = {
      {"the responder's own port", std::nullopt, false},
      {"echo", 7, false},
      {"chargen", 19, false},
      {"an ordinary port", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    udp_peer sender("127.0.0.2", c.source_port.value_or(port));
    if (sender.bind_error()) {
      // Binding a privileged port needs a right the test may not have; the decision table covers it.
      std::cout << "not bound for " << c.what << ": " << sender.bind_error().message() << "\n";
      continue;
    }
    sender.send_to_responder(port, "probe");
    if (c.answered) {
      EXPECT_EQ(sender.wait(), "probe");
    } else {
      wait_until_served(port);
      EXPECT_FALSE(sender.holds_a_datagram());
    }
  }
}

TEST_F(lighthouse_test, many_empty_datagrams_write_few_records_that_count_them_all) {
  log_capture log;
  udp_peer sender("127.0.0.1", 0);
  constexpr int batches = 20;
  constexpr int per_batch = 50;
  const auto begin = std::chrono::steady_clock::now();
  // In batches, so that the responder's receive buffer never drops one.
  for (int batch = 0; batch < batches; ++batch) {
    for (int i = 0; i < per_batch; ++i) sender.send_to_responder(port, "");
    wait_until_served(port);
  }
  // One more after a pause: its record is due and carries every datagram not yet counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  sender.send_to_responder(port, "");
  wait_until_served(port);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

  const auto counts = empty_datagram_counts(log.text());
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.front(), 1u) << "the first empty datagram is recorded at once";
  std::uint64_t total = 0;
  for (const auto count : counts) total += count;
  EXPECT_EQ(total, std::uint64_t{batches * per_batch + 1});
  // At most one record a second.
  EXPECT_LE(static_cast<double>(counts.size()), seconds + 1.0) << counts.size() << " records in " << seconds << " s";
  EXPECT_FALSE(sender.holds_a_datagram());
}

TEST_F(lighthouse_test, two_senders_get_their_own_answers) {
  for (const std::string probe : {"first sender", "second sender"}) {
    const auto answer = udp_exchange(port, probe);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->data, probe);
  }
}

TEST_F(lighthouse_test, a_taken_port_raises_the_bind_error_and_the_log_names_the_port) {
  const log_capture log;
  try {
    lighthouse_start(port);
    FAIL() << "no error";
  } catch (const boost::system::system_error& e) {
    EXPECT_EQ(std::string(e.what()), "bind: Address already in use");
  }
  EXPECT_THAT(log.text(), HasSubstr("lighthouse cannot bind 0.0.0.0 port " + std::to_string(port) +
                                    ": Address already in use"));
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
