// The tape feeder out over the step server, against the simulated step server: its requests, the
// status word, the limits on what an outside peer may answer, readiness and the failure report.
#include "media/zio_reelout_rs232.h"
#include "options/options.h"
#include "media_fixture.h"

namespace {

// Checks what the tape feeder out asks of the step server, how it judges an answer and how it
// reports a failed step. The fixture opens a feeder with four cells for each test. query makes the
// exchange in the caller's thread and throws on a bad answer, whereas Step posts a job that also
// empties the cells and keeps its failure. Until that failure is taken, Step refuses;
// BeginCellPlace raises it with its text and clears it, and Close clears the mark alone. Tests
// therefore call Wait between a Step and the checks of its effects.
class tape_out_server_test : public step_server_test {
protected:
  void SetUp() override {
    step_server_test::SetUp();
    option_io_reelout_cell_number_set_value(4);
    feeder = media<CTapeOut_rs232>("TapeOut1/rs232", "TapeOut1");
    EXPECT_EQ(feeder->Open(), 0);
  }

  std::string step_url(int n) const { return server->base_url() + "go?step=" + std::to_string(n); }

  // What the tape feeder out makes of an answer to the text "info" of an unwanted answer.
  static std::string unwanted(const std::string& status_line, const std::string& body,
                              const std::string& quoted_body) {
    // Content-Length counts the body as sent, while quoted_body may be shorter: for 65537 bytes
    // the header says 65537 and the quotation stops at 1024.
    return "6 \nReelOut Server responsed with error message: " + status_line +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n\r\n" +
           quoted_body + "\n";
  }

  // The count must not exceed the number of cells, since the index is not checked.
  std::vector<std::int64_t> load_cells(std::size_t count) {
    std::vector<std::int64_t> parts;
    const auto cells = feeder->key_cells();
    for (std::size_t i = 0; i < count; ++i) {
      parts.push_back(new_part());
      cells[i]->Load(parts.back());
    }
    return parts;
  }

  bool cells_empty() {
    for (const auto& cell : feeder->key_cells())
      if (cell->GetPayloadId() != k_no_parcel) return false;
    return true;
  }

  std::shared_ptr<CTapeOut_rs232> feeder;
};

TEST_F(tape_out_server_test, a_step_asks_for_its_pockets_and_no_pocket_asks_nothing) {
  feeder->Step(3);
  feeder->Step(0);
  feeder->Step(-2);
  EXPECT_TRUE(feeder->Wait());
  EXPECT_EQ(server->requests(), std::vector<std::string>{"/go?step=3"});
}

// Each answer of the step server to one step request, and what the exchange makes of it.
TEST_F(tape_out_server_test, the_exchange_judges_the_answer_of_an_outside_peer) {
  // 65536 characters, or 64 KiB, is the longest body still accepted; one more makes the answer
  // unwanted.
  const std::string big(65536, 'x');
  struct answer_case {
    std::string answer;
    std::string outcome;
  };
  // A 500 whose body is exactly nine characters of 0 and 1 is a status word, read from the left:
  // in 010001000 the ones stand second and sixth, giving r2 and r6. Eight or ten digits, a stray
  // letter, or the same word under a 404 make it an unwanted answer instead. Under a 200 the body
  // is handed back whatever it says, even "refused". Redirections are followed over HTTP, but not
  // to a file address.
  const answer_case cases[] = {
      {"status=500&body=010001000", "1 Error(s) found at the reelout: 010001000\n r2(Emergency) r6(IC-Missing)"},
      {"status=500&body=000000000", "1 Error(s) found at the reelout: 000000000\n"},
      {"status=500&body=111111111",
       "1 Error(s) found at the reelout: 111111111\n r1(Running) r2(Emergency) r3(Detector) r4(Temperature)"
       " r5(Out-Of-Carrier) r6(IC-Missing) r7(Out-Of-Cover) r8(CV-Time-Out) r9(Not-In-Teeth)"},
      {"status=500&body=01000100", unwanted("HTTP/1.1 500 Internal Server Error", "01000100", "01000100")},
      {"status=500&body=0100010000", unwanted("HTTP/1.1 500 Internal Server Error", "0100010000", "0100010000")},
      {"status=500&body=01000100x", unwanted("HTTP/1.1 500 Internal Server Error", "01000100x", "01000100x")},
      {"status=404&body=010001000", unwanted("HTTP/1.1 404 Not Found", "010001000", "010001000")},
      {"status=200&body=refused", "ok refused"},
      {"location=/landing", "ok landed"},
      {"status=307&location=" + server->base_url() + "landing", "ok landed"},
      {"location=/again/go?step=1", "6 REMOTE/RS232 Tapeout ERROR: code: {47}, {Number of redirects hit maximum amount}"},
      {"location=file:///etc/hostname", "6 REMOTE/RS232 Tapeout ERROR: code: {1}, {Unsupported protocol}"},
      {"fill=65536", "ok " + big},
      // Over the limit: what the message quotes of the body is cut to its first KiB.
      {"fill=65537", unwanted("HTTP/1.1 200 OK", big + "x", std::string(1024, 'x'))},
  };
  for (const auto& c : cases) {
    server->answer("to=go&" + c.answer);
    EXPECT_EQ(outcome_of([&] { return feeder->query(step_url(1)); }), c.outcome) << c.answer;
  }
}

TEST_F(tape_out_server_test, a_redirection_loop_ends_after_three_redirections) {
  server->answer("to=go&location=/again/go?step=1");
  EXPECT_THROW(feeder->query(step_url(1)), botex);
  // Four requests: the first one and the three redirections followed. The redirection in the
  // fourth answer is the one that fails.
  EXPECT_EQ(server->requests(),
            (std::vector<std::string>{"/go?step=1", "/again/go?step=1", "/again/go?step=1", "/again/go?step=1"}));
}

TEST_F(tape_out_server_test, the_failures_name_their_peer_except_the_status_word) {
  server->answer("to=go&status=500&body=010001000");
  try {
    feeder->query(step_url(1));
    FAIL() << "the status word was taken";
  } catch (const botex& e) {
    EXPECT_EQ(botex_code(e), BE_GENERIC);
    // A status word is a report from the machine and carries the generic code without a peer; the
    // 404 below names the server it came from.
    EXPECT_FALSE(botex_info_of(e).isMember("peer"));
  }
  server->answer("to=go&status=404");
  try {
    feeder->query(step_url(1));
    FAIL() << "the 404 was taken";
  } catch (const botex& e) {
    EXPECT_EQ(botex_info_of(e)["peer"].asString(), server->base_url());
  }
}

TEST_F(tape_out_server_test, the_feeder_is_ready_only_when_the_server_says_exactly_yes) {
  // The second body is "yes" with a line break after it, which is already not an exact yes.
  const std::pair<const char*, int> cases[] = {{"yes", 1}, {"yes%0A", 0}, {"", 0}, {"no", 0}, {"YES", 0}};
  std::size_t not_ready = 0;
  for (const auto& [body, ready] : cases) {
    server->answer(std::string("to=good&body=") + body);
    EXPECT_EQ(feeder->IoReady(), ready) << body;
    if (!ready) ++not_ready;
    // The log count runs on over the cases: 0 after the ready answer, then 1 to 4, one record for
    // each answer that is not ready.
    EXPECT_EQ(log->count("reel/rs232 not ready."), not_ready) << body;
  }
  EXPECT_EQ(server->requests(), std::vector<std::string>(5, "/good"));
  server->answer("to=good&status=500&body=100000000");
  // A status word is raised and not turned into "not ready", and Begin passes it on unchanged. A
  // plain "no" makes Begin raise its own text.
  EXPECT_EQ(raised_by([&] { feeder->IoReady(); }), "1 Error(s) found at the reelout: 100000000\n r1(Running)");
  EXPECT_EQ(raised_by([&] { feeder->Begin(); }), "1 Error(s) found at the reelout: 100000000\n r1(Running)");
  server->answer("to=good&body=no");
  EXPECT_EQ(raised_by([&] { feeder->Begin(); }), "1 Tape Out Not IoReady: TapeOut1");
}

TEST_F(tape_out_server_test, wait_returns_after_the_exchange_and_the_emptying_of_the_cells) {
  // The delay keeps the exchange open for 200 ms, so a Wait that came back early would find the
  // cells still loaded.
  server->answer("to=go&delay_ms=200&body=ok");
  load_cells(3);
  feeder->Step(3);
  EXPECT_TRUE(feeder->Wait());
  EXPECT_TRUE(cells_empty());
  EXPECT_EQ(server->requests(), std::vector<std::string>{"/go?step=3"});
}

TEST_F(tape_out_server_test, a_failed_step_still_empties_the_cells_and_is_reported_once) {
  server->answer("to=go&status=500&body=010001000");
  load_cells(2);
  feeder->Step(2);
  feeder->Wait();
  EXPECT_TRUE(cells_empty());
  const std::string failure =
      "query failed! Found an error with message:\nError(s) found at the reelout: 010001000\n r2(Emergency) r6(IC-Missing)";
  // The log joins its two parts without a space after the exclamation mark; the kept text above
  // has one.
  EXPECT_EQ(log->count("query failed!Found an error with message:"), 1u);

  // A refused Step does not clear the mark, so all three are refused, even 0 and -2, which would
  // ask for nothing anyway.
  for (const int n : {0, -2, 1})
    EXPECT_EQ(raised_by([&] { feeder->Step(n); }), "1 TapeOut1 / Found a stepping out error!") << n;
  EXPECT_EQ(raised_by([&] { feeder->BeginCellPlace(0, "Cell1"); }),
            "1 TapeOut1 / Found an error during last step operation: " + failure);
  // BeginCellPlace has taken both the text and the mark; true in the pair means that no failure is
  // pending.
  EXPECT_EQ(feeder->Last_Error(), (std::pair<std::string, bool>{"", true}));
  EXPECT_EQ(server->requests().size(), 1u);

  // Close clears the mark; the text stays for the next Last_Error.
  feeder->Step(1);
  feeder->Wait();
  feeder->Close();
  // Step(0) tests the mark without sending a request, as it asks for no pocket.
  EXPECT_EQ(raised_by([&] { feeder->Step(0); }), "accepted");
  EXPECT_EQ(feeder->Last_Error(), (std::pair<std::string, bool>{failure, true}));
}

TEST_F(tape_out_server_test, an_answer_later_than_ten_seconds_is_a_time_out) {
  // The answer is held back for 11 seconds, one more than the exchange allows, so curl gives up
  // with its time-out code 28.
  server->answer("to=go&delay_ms=11000");
  EXPECT_EQ(outcome_of([&] { return feeder->query(step_url(1)); }),
            "6 REMOTE/RS232 Tapeout ERROR: code: {28}, {Timeout was reached}");
  EXPECT_EQ(log->count("failed to curl_easy_perform [28,Timeout was reached]" + step_url(1)), 1u);
}

}  // namespace
