// The step-server exchange and the tape feeder in over it, against the simulated step server.
#include "media/zio_reelin_rs232.h"
#include "media_fixture.h"

namespace {

// Checks how a step request is joined to the configured base address, and what the tape feeder in
// makes of the server's answers. The fixture builds a feeder for each of its tests; a test scripts
// the reply with answer(), calls Step, then calls Wait before it reads the request list or the
// log, because the exchange runs in the background. Step returns 0 even when its request is going
// to fail, and the failure surfaces at the following Step. query makes the same exchange directly
// and returns the body or throws.
TEST(step_server_url, the_request_follows_the_base_as_a_path_follows_a_directory) {
  struct url_case {
    const char* base;
    const char* request;
    const char* url;
  };
  const url_case cases[] = {
      {"http://127.0.0.1:9359/", "g?step=1", "http://127.0.0.1:9359/g?step=1"},
      {"http://127.0.0.1:9359", "g?step=1", "http://127.0.0.1:9359/g?step=1"},
      {"http://127.0.0.1:9359/tapes", "good", "http://127.0.0.1:9359/tapes/good"},
      {"http:\\\\127.0.0.1:9359\\tapes\\", "go?step=2", "http://127.0.0.1:9359/tapes/go?step=2"},
      {"http://127.0.0.1:9359\\", "good", "http://127.0.0.1:9359/good"},
      {"tapes:", "good", "tapes:good"},
      {"", "good", "good"},
  };
  for (const auto& c : cases) EXPECT_EQ(step_server_url(c.base, c.request), c.url) << c.base;
}

class tape_in_server_test : public step_server_test {
protected:
  void SetUp() override {
    step_server_test::SetUp();
    feeder = media<CTapeIn_rs232>("TapeIn1/rs232", "TapeIn1");
  }
  std::shared_ptr<CTapeIn_rs232> feeder;
};

TEST_F(tape_in_server_test, a_base_with_or_without_its_slash_sends_the_same_request) {
  std::string bare = server->base_url();
  // The base address ends in a slash, so dropping its last character gives the same server without
  // one.
  bare.pop_back();
  std::string backslashed = "http:\\\\127.0.0.1:" + std::to_string(server->port) + "\\";
  for (const std::string& base : {server->base_url(), bare, backslashed}) {
    configure({{"reelin_rs232_uri", base}});
    EXPECT_EQ(feeder->Step(), 0);
    feeder->Wait();
  }
  EXPECT_EQ(server->requests(), (std::vector<std::string>(3, "/g?step=1")));
}

TEST_F(tape_in_server_test, steps_asked_in_a_row_reach_the_server_one_at_a_time) {
  // Slow answers, so that requests sent side by side would meet at the server.
  server->answer("to=g&delay_ms=100&body=ok");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(feeder->Step(), 0);
  feeder->Wait();
  EXPECT_EQ(server->requests(), (std::vector<std::string>(3, "/g?step=1")));
  EXPECT_EQ(server->most_at_once(), 1);
}

TEST_F(tape_in_server_test, a_failed_step_is_reported_by_the_next_step_which_sends_nothing) {
  const std::string url = server->base_url() + "g?step=1";
  server->answer("to=g&status=500&body=010001000");
  EXPECT_EQ(feeder->Step(), 0);
  feeder->Wait();
  EXPECT_EQ(log->count("query failed!" + url), 1u);

  server->answer("to=g");
  // The server would answer well by now, yet the kept failure makes this Step throw and send
  // nothing, which leaves the count at 1. Throwing also takes the failure away, so the next Step
  // goes out as request 2.
  EXPECT_EQ(raised_by([&] { feeder->Step(); }), "1 TapeIn1 / Found a stepping in error!");
  feeder->Wait();
  EXPECT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(feeder->Step(), 0);
  feeder->Wait();
  EXPECT_EQ(server->requests().size(), 2u);
  // Acceptance here shows that the second request left no failure behind.
  EXPECT_EQ(raised_by([&] { feeder->Step(); }), "accepted");
  feeder->Wait();
}

// The status word belongs to the tape feeder out; to the feeder in any 500 is an unwanted answer.
TEST_F(tape_in_server_test, any_answer_but_200_is_a_network_failure_that_quotes_the_answer) {
  const std::string url = server->base_url() + "g?step=1";
  server->answer("to=g&status=500&body=010001000");
  try {
    feeder->query(url);
    FAIL() << "the answer was taken";
  } catch (const botex& e) {
    EXPECT_EQ(botex_code(e), BE_NETWORK);
    // The quoted header keeps its closing blank line and one more line break follows, then the
    // nine characters that Content-Length announces.
    EXPECT_EQ(botex_info_of(e)["info"].asString(),
              "\nReelIn Server responsed with error message: HTTP/1.1 500 Internal Server Error\r\n"
              "Content-Type: text/plain\r\nContent-Length: 9\r\n\r\n\r\n010001000\n");
    EXPECT_EQ(botex_info_of(e)["peer"].asString(), server->base_url());
  }
  // To curl a 500 is a completed transfer, hence code 0 and "No error" in the log; the failure
  // comes from judging the HTTP status afterwards.
  for (const char* record : {"query: ", "CURLcode: 0", "CURLstr: No error", "failed to curl_easy_perform [0]/",
                             "raw header (", "raw buffer:  length(9): 010001000"})
    EXPECT_EQ(log->count(record), 1u) << record;

  server->answer("to=g&body=whatever");
  EXPECT_EQ(outcome_of([&] { return feeder->query(url); }), "ok whatever");
}

TEST_F(tape_in_server_test, a_silent_server_fails_the_step_in_the_background_within_its_time_out) {
  const std::string url = server->base_url() + "g?step=1";
  server->answer("to=g&silent=1");
  EXPECT_EQ(feeder->Step(), 0);
  feeder->Wait();
  // 28 is curl's code for an operation that timed out.
  EXPECT_EQ(log->count("failed to curl_easy_perform [28]/" + url + " -> Timeout was reached"), 1u);
  EXPECT_EQ(raised_by([&] { feeder->Step(); }), "1 TapeIn1 / Found a stepping in error!");
  EXPECT_EQ(feeder->Stop(), 0);
}

}  // namespace
