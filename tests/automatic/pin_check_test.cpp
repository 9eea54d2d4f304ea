// The pin check against the simulated pin-check station: the answers that pass and those that fail,
// a silent station, a refused connection and a check without a handle; and the station itself.
#include "automatic/pin_check.h"

#include "api_client.h"
#include "base/botex.h"
#include "log_capture.h"
#include "pin_check_station.h"
#include "sqlite_faults.h"
#include "store/config.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/filesystem/operations.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

#include <sys/socket.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class pin_check_test : public model_env_test {
protected:
  void SetUp() override {
    model_env_test::SetUp();
    configure("fake", 500);
    ASSERT_TRUE(brave::f_pin_check_init());
  }
  void TearDown() override {
    brave::f_pin_check_uninit();
    model_env_test::TearDown();
  }

  void configure(const char* card, int wait_ms) {
    set_env("gateguard_uri", station.uri().c_str());
    set_env("gateguard_wait_time", std::to_string(wait_ms).c_str());
    set_env("comizoa_mounted", card);
    conf_init();
  }

  // The check's result, or "<code> <info>" of what it raised.
  static std::string checked() {
    try {
      return std::to_string(brave::f_pin_check_3d());
    } catch (const botex& e) {
      return std::to_string(botex_code(e)) + " " + botex_info_of(e)["info"].asString();
    }
  }

  pin_check_station_run station;
};

TEST_F(pin_check_test, only_hash_ok_with_blanks_around_it_passes) {
  struct answer_case {
    const char* query;
    const char* result;
  };
  const answer_case cases[] = {
      {"text=%23OK", "0"},
      {"text=%20%23OK%0D%0A", "0"},
      {"text=%09%23OK%20%20", "0"},
      {"text=%23ok", "-1"},
      {"text=%23OK!", "-1"},
      {"text=OK", "-1"},
      {"text=%23NG", "-1"},
      // Closed without a byte: an empty answer.
      {"close=1", "-1"},
      // Only the first 1024 bytes are read: the blanks before the text.
      {"fill=1100", "-1"},
      // Only the first read counts: "#O", and "K" later.
      {"split=1", "-1"},
  };
  for (const auto& c : cases) {
    station.answer(c.query);
    EXPECT_EQ(checked(), c.result) << c.query;
  }
  EXPECT_EQ(station.requests().size(), std::size(cases));
}

// The sockets the process holds open.
std::size_t open_sockets() {
  std::size_t sockets = 0;
  for (const auto& entry : boost::filesystem::directory_iterator("/proc/self/fd")) {
    boost::system::error_code error;
    const auto target = boost::filesystem::read_symlink(entry.path(), error);
    if (!error && target.string().starts_with("socket:")) ++sockets;
  }
  return sockets;
}

TEST_F(pin_check_test, each_check_connects_anew_and_leaves_no_connection_open) {
  constexpr int checks = 20;
  EXPECT_EQ(checked(), "0");
  const std::size_t sockets_before = open_sockets();
  for (int i = 0; i < checks; ++i) EXPECT_EQ(checked(), "0");
  EXPECT_EQ(open_sockets(), sockets_before);
  const auto requests = station.requests();
  ASSERT_EQ(requests.size(), checks + 1u);
  std::set<std::string> connections;
  for (const auto& request : requests) connections.insert(request.substr(0, request.find(':')));
  EXPECT_EQ(connections.size(), requests.size());
}

TEST_F(pin_check_test, a_check_that_fails_leaves_no_connection_and_the_next_one_connects_anew) {
  configure("fake", 200);
  EXPECT_EQ(checked(), "0");
  const std::size_t sockets_before = open_sockets();
  const struct {
    const char* query;
    bool refuse;
    std::string result;
  } cases[] = {
      {"silent=1", false, "1 3D pincheck Timed out"},
      {"close=1", false, "-1"},
      {"text=%23NG", false, "-1"},
      {"", true, fmt::format("1 Error: {}", curl_easy_strerror(CURLE_COULDNT_CONNECT))},
  };
  for (const auto& c : cases) {
    if (c.refuse) {
      station.refuse(true);
      ASSERT_TRUE(holds_within([] { return checked() != "0"; }, std::chrono::seconds(5))) << c.result;
    } else {
      station.answer(c.query);
    }
    EXPECT_EQ(checked(), c.result) << c.query;
    station.refuse(false);
    station.answer("text=%23OK");
    ASSERT_TRUE(holds_within([] { return checked() == "0"; }, std::chrono::seconds(5))) << c.result;
    EXPECT_EQ(open_sockets(), sockets_before) << c.result;
  }
}

TEST_F(pin_check_test, a_silent_station_times_out_after_the_wait_time_polling_or_not) {
  station.answer("silent=1");
  log_capture log;
  for (const char* card : {"fake", "none"}) {
    configure(card, 400);
    const std::size_t polls_before = log.count("wait 100 ms");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(checked(), "1 3D pincheck Timed out") << card;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(400)) << card;
    EXPECT_LT(took, std::chrono::seconds(5)) << card;
    // 100 ms between the reads on the real card, none on the simulated one.
    const std::size_t polls = log.count("wait 100 ms") - polls_before;
    if (std::string(card) == "fake")
      EXPECT_GT(polls, 10u);
    else
      EXPECT_LE(polls, 6u);
  }
}

TEST_F(pin_check_test, the_simulated_card_reads_again_when_the_socket_stirs_not_in_a_spin) {
  // A spinning reader would log its polls by the ten thousand while the station waits; one read
  // per millisecond at most is a few hundred.
  station.answer("delay_ms=300");
  log_capture log;
  EXPECT_EQ(checked(), "0");
  const std::size_t polls = log.count("wait 100 ms");
  EXPECT_GT(polls, 10u);
  EXPECT_LT(polls, 1000u);
}

TEST_F(pin_check_test, an_answer_within_the_wait_time_counts_a_later_one_times_out) {
  station.answer("delay_ms=100");
  EXPECT_EQ(checked(), "0");
  station.answer("delay_ms=1500");
  EXPECT_EQ(checked(), "1 3D pincheck Timed out");
}

TEST_F(pin_check_test, a_refused_connection_fails_with_the_libraries_text) {
  station.refuse(true);
  ASSERT_TRUE(holds_within(
      [this] {
        asio::io_context io;
        tcp::socket socket(io);
        boost::system::error_code error;
        socket.connect({asio::ip::make_address("127.0.0.1"), station.port}, error);
        return static_cast<bool>(error);
      },
      std::chrono::seconds(5)));
  EXPECT_EQ(checked(), fmt::format("1 Error: {}", curl_easy_strerror(CURLE_COULDNT_CONNECT)));
  station.refuse(false);
  ASSERT_TRUE(holds_within([] { return checked() == "0"; }, std::chrono::seconds(5)));
}

TEST_F(pin_check_test, a_connection_that_never_completes_fails_after_the_wait_time) {
  // A listener that never accepts, its backlog filled: the next connection's handshake gets no
  // answer, as from a station that is switched off behind a switch.
  asio::io_context io;
  tcp::acceptor listener(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  listener.listen(0);
  const std::uint16_t port = listener.local_endpoint().port();
  std::vector<tcp::socket> queued;
  for (int i = 0; i < 3; ++i) {
    queued.emplace_back(io);
    queued.back().open(tcp::v4());
    queued.back().non_blocking(true);
    // The system's own call: asio would wait for a connection begun on a non-blocking socket.
    const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);
    ::connect(queued.back().native_handle(), at.data(), static_cast<socklen_t>(at.size()));
  }
  set_env("gateguard_uri", ("http://127.0.0.1:" + std::to_string(port)).c_str());
  conf_init();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(checked(), fmt::format("1 Error: {}", curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(pin_check_test, each_check_goes_to_the_station_configured_then_with_the_same_bare_exchange) {
  // The handle keeps its raw mode from one check to the next; the address and the wait time are
  // read anew each time. A handle that forgot its raw mode would send a request of its own, which
  // the stations would log instead of the two bytes, and then refuse the bytes sent by hand.
  pin_check_station_run other;
  other.answer("text=%23NG");
  const struct {
    pin_check_station_run* to;
    std::string result;
  } checks[] = {{&station, "0"}, {&other, "-1"}, {&station, "0"}, {&other, "-1"}};
  for (const auto& check : checks) {
    set_env("gateguard_uri", check.to->uri().c_str());
    conf_init();
    EXPECT_EQ(checked(), check.result) << check.to->uri();
  }
  for (pin_check_station_run* each : {&station, &other}) {
    const auto requests = each->requests();
    ASSERT_EQ(requests.size(), 2u) << each->uri();
    for (const auto& request : requests) EXPECT_EQ(request.substr(request.find(':')), ": 3D") << each->uri();
  }
}

TEST_F(pin_check_test, without_a_handle_a_check_gives_minus_two_and_asks_nothing) {
  brave::f_pin_check_uninit();
  EXPECT_EQ(checked(), "-2");
  EXPECT_TRUE(station.requests().empty());
  ASSERT_TRUE(brave::f_pin_check_init());
  EXPECT_EQ(checked(), "0");
}

// ---- the station ---------------------------------------------------------------------------------

class pin_check_station_test : public ::testing::Test {
protected:
  tcp::socket connected() {
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), station.port});
    return socket;
  }
  static std::string read_exactly(tcp::socket& socket, std::size_t size) {
    std::string bytes(size, '\0');
    asio::read(socket, asio::buffer(bytes));
    return bytes;
  }

  asio::io_context io;
  pin_check_station_run station{{"--ng-every", "3"}};
};

TEST_F(pin_check_station_test, answers_each_request_of_each_connection_every_third_no_good) {
  tcp::socket first = connected();
  tcp::socket second = connected();
  asio::write(first, asio::buffer(std::string("3D3D")));
  EXPECT_EQ(read_exactly(first, 6), "#OK#OK");
  asio::write(second, asio::buffer(std::string("3")));
  asio::write(second, asio::buffer(std::string("D")));
  EXPECT_EQ(read_exactly(second, 3), "#NG");
  asio::write(first, asio::buffer(std::string("x3D")));
  EXPECT_EQ(read_exactly(first, 3), "#OK");
  EXPECT_EQ(station.requests(), (std::vector<std::string>{"1: 3D", "1: 3D", "2: 3D", "1: 3D"}));
}

}  // namespace
