// One programming cycle of a site against the simulated device server: the readiness pass, the
// run with its re-seats, the status poll and the results in the parts and the records, and every
// way a run fails while the process goes on.
#include "base/json_utils.h"
#include "lua/scriptify.h"
#include "records/bnw_counter.h"
#include "site_fixture.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

namespace {

// Counts matches that do not overlap, since each search resumes behind the last hit: "aa" is found
// once in "aaa". The part must not be empty, as the search would then never move forward.
int count_of(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// A port of 127.0.0.1 on which nothing listens.
std::string closed_uri() {
  boost::asio::io_context io;
  // Port 0 lets the system pick a free port. Its number has to be read while the acceptor is open,
  // and the acceptor is closed before the address is handed out, so a connection to it is refused.
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const auto port = acceptor.local_endpoint().port();
  acceptor.close();
  return "http://127.0.0.1:" + std::to_string(port);
}

class site_cycle_test : public site_test {
protected:
  // Starts a run and waits for its end.
  void run_to_end() {
    site->Run(Json::Value(Json::objectValue));
    // A failed ASSERT here leaves only this helper, not the test that called it; the test is
    // marked failed but still runs its own checks.
    ASSERT_TRUE(site->Timed_Join());
  }
};

TEST_F(site_cycle_test, one_m4_cycle_codes_every_part_and_counts_every_socket) {
  job_new(string_to_json(R"({"name":"J","info":{},"qty":10})"));
  session_new(string_to_json(R"({"name":"S","info":{},"qty":10})"));
  // The codes are listed in socket order, so M2 gets the 3 and the other sockets get 0.
  server.control("site?name=A1&codes=0,3,0,0");
  site->Begin();
  site->Ready();
  EXPECT_TRUE(site->IsReady());
  EXPECT_EQ(site->CopyReadyMap(), (std::map<std::string, int>{{"M1", 1}, {"M2", 1}, {"M3", 1}, {"M4", 1}}));

  // The parts go in after the readiness pass because that pass asks about empty sockets; loaded
  // earlier, they would take their bits out of the mask 15 expected below.
  load({"M1", "M2", "M3", "M4"});
  signal_recorder<ZIO_SIG> changes(*site);
  run_to_end();

  const auto requests = server.requests();
  // Guards the fixed indexes and the unsigned subtraction below: with fewer than four requests,
  // size() - 4 would wrap to a huge number and the poll check would pass.
  ASSERT_GE(requests.size(), 5u);
  // The mask has one bit per socket, M1 being the lowest: 1 + 2 + 4 + 8 = 15 for all four.
  EXPECT_EQ(requests[0], "/api/v1/json/device/A1/ready?mask=15");
  EXPECT_EQ(requests[1], "/api/v1/json/device/A1/ready_to_run?mask=15");
  EXPECT_EQ(requests[2], "/api/v1/json/device/A1/run/0?mask=15&embed=0");
  for (std::size_t i = 3; i + 1 < requests.size(); ++i) EXPECT_EQ(requests[i], "/api/v1/json/device/A1/status/");
  // The four subtracted are ready, ready_to_run, run and opinfo; what remains are the status
  // polls.
  EXPECT_GE(requests.size() - 4, 2u) << "RUNNING for 1.2 s takes a poll a second";
  EXPECT_EQ(requests.back(), "/api/v1/json/device/A1/opinfo/");

  EXPECT_EQ(site->GetStatus(), DONE);
  int passes = 0;
  int fails = 0;
  const std::map<std::string, int> codes{{"M1", 0}, {"M2", 3}, {"M3", 0}, {"M4", 0}};
  for (const auto& [name, code] : codes) {
    const auto parcel = socket(name)->GetPayload()->info();
    EXPECT_EQ(parcel.code, code) << name;
    EXPECT_FALSE(parcel.start_at.empty()) << name;
    EXPECT_FALSE(parcel.stop_at.empty()) << name;
    passes += socket(name)->GetPass();
    fails += socket(name)->GetFail();
  }
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(fails, 1);
  EXPECT_EQ(changes.codes().back(), ZIO_SIG_REFRESH);

  // The counter maps site, socket and code to a count, and "any" sums each code over the sockets:
  // three sockets with 0 and one with 3 give {"0":3,"3":1}.
  const auto counted = string_to_json(R"({"A1":{"M1":{"0":1},"M2":{"3":1},"M3":{"0":1},"M4":{"0":1}},"any":{"0":3,"3":1}})");
  EXPECT_EQ(this_job_info()->counter, counted);
  EXPECT_EQ(this_session_info()->counter, counted);
  EXPECT_FALSE(this_project_info()) << "without a current project nothing is counted there";
  for (const bnw_counter* counter : period_counters()) EXPECT_EQ(counter->values().counter, counted);
}

// Each row spoils one answer of the cycle, be it run, status or opinfo, and expects the same
// outcome: the run still joins, the site is BAD and its description names the cause.
TEST_F(site_cycle_test, a_peer_that_answers_badly_makes_the_site_bad_with_its_description) {
  // The after values are status numbers: 2 reads as READY and 0 as BAD, while 7 has no name, so
  // that description ends with nothing behind "instead of".
  const struct {
    const char* name;
    std::vector<std::string> controls;
    std::string description;
  } cases[] = {
      {"ack other than pass", {"site?name=A1&ack=PASS"}, "Failed to run device: A1, with bad ack! device is offline?"},
      {"array run answer", {"answer?to=run&body=[1,2]"}, "Failed to run device: A1, with bad ack! anormal json."},
      {"run answer without ack", {"answer?to=run&body={\"ok\":1}"}, "with bad ack! anormal json."},
      {"ack of another type", {"answer?to=run&body={\"ack\":{}}"}, "with bad ack! anormal json."},
      {"READY after RUNNING", {"site?name=A1&after=2"}, "Bad status with A1, it should be DONE, instead of READY\n"},
      {"BAD after RUNNING", {"site?name=A1&after=0"}, "Bad status with A1, it should be DONE, instead of BAD\n"},
      {"status 7 after RUNNING", {"site?name=A1&after=7"}, "Bad status with A1, it should be DONE, instead of \n"},
      {"status answer not JSON", {"answer?to=status&body=oops"}, "bad json: oops"},
      {"status of another type", {"answer?to=status&body={\"status\":\"x\"}"}, "unreadable answer"},
      {"status answer an array", {"answer?to=status&body=[3]"}, "not a JSON object"},
      {"result of another type", {"answer?to=opinfo&body={\"SKT1\":[0]}"}, "unreadable answer"},
      {"status refused", {"answer?to=status&status=500&body=down"}, "Device Server responsed with error message: "},
  };
  for (const auto& row : cases) {
    // The reset drops the spoiled answer of the row before, and the short run of 200 ms is set
    // before the row's own controls, which then change only what the row is about.
    server.control("reset");
    server.control("site?name=A1&run_ms=200");
    for (const auto& request : row.controls) server.control(request);
    site->Reset();
    load({"M1", "M2", "M3", "M4"});
    signal_recorder<ZIO_SIG> changes(*site);
    run_to_end();
    EXPECT_EQ(site->GetStatus(), BAD) << row.name;
    // Searched as a part of the text, because several rows give only the telling piece of a longer
    // description.
    EXPECT_NE(site->GetDescription().find(row.description), std::string::npos) << row.name << ": " << site->GetDescription();
    const auto codes = changes.codes();
    // Stepping back two from the end needs at least two signals, so a shorter list must stop the
    // test here.
    ASSERT_GE(codes.size(), 2u) << row.name;
    EXPECT_EQ(std::vector<int>(codes.end() - 2, codes.end()), (std::vector<int>{ZIO_SIG_SITE_READY, ZIO_SIG_REFRESH}))
        << row.name;
  }
}

TEST_F(site_cycle_test, a_server_that_does_not_listen_is_named_as_the_devices) {
  // The temporary string behind c_str() lives until the end of this whole statement, which covers
  // both the setting of the key and the reload inside configure.
  configure({{"pgng_uri", closed_uri().c_str()}});
  load({"M1"});
  run_to_end();
  EXPECT_EQ(site->GetStatus(), BAD);
  EXPECT_EQ(site->GetDescription(), "Found a network error with message:\nCouldn't connect to server\nDevice(s)");
}

// The server ends while the site's parts are programming, its connection kept by the site's
// client: the next status poll fails the site as a server that never listened does.
TEST_F(site_cycle_test, a_server_gone_in_the_middle_of_a_run_fails_the_site_with_a_clear_message) {
  // A server of the test's own, held by pointer so that it can be destroyed in the middle of the
  // run; the fixture's server stays up but is no longer the configured one.
  auto gone = std::make_unique<device_server_run>("M4", 600000);
  configure({{"pgng_uri", gone->uri().c_str()}});
  load({"M1"});
  site->Run(Json::Value(Json::objectValue));
  // Waits at most 1000 times 10 ms, about ten seconds, for the first status poll, which proves
  // that the run request has already been answered.
  for (int wait = 0; wait < 1000 && gone->requests_with("/status/").empty(); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The polls are a second apart and the loop looks every 10 ms, so exactly one is expected; the
  // server is then ended in the pause before the second.
  ASSERT_EQ(gone->requests_with("/status/").size(), 1u) << "the site polls the status of its run";
  gone.reset();
  ASSERT_TRUE(site->Timed_Join());
  EXPECT_EQ(site->GetStatus(), BAD);
  EXPECT_EQ(site->GetDescription(), "Found a network error with message:\nCouldn't connect to server\nDevice(s)");
}

TEST_F(site_cycle_test, a_result_missing_for_a_socket_counts_the_ones_before_and_stamps_no_stop) {
  job_new(string_to_json(R"({"name":"J","info":{},"qty":10})"));
  // The "-" leaves M3 without a result. The results are taken in socket order, so M1 and M2 are
  // already counted and coded when the site fails at M3, and M4 is never reached.
  server.control("site?name=A1&run_ms=0&codes=0,5,-,0");
  load({"M1", "M2", "M3", "M4"});
  run_to_end();
  EXPECT_EQ(site->GetStatus(), BAD);
  EXPECT_NE(site->GetDescription().find("info_m[M3].isNull()"), std::string::npos);
  EXPECT_EQ(this_job_info()->counter, string_to_json(R"({"A1":{"M1":{"0":1},"M2":{"5":1}},"any":{"0":1,"5":1}})"));
  EXPECT_EQ(socket("M1")->GetPayload()->info().code, 0);
  EXPECT_EQ(socket("M2")->GetPayload()->info().code, 5);
  // A part that was given no result still has the code -1, which tells it from a pass with 0.
  EXPECT_EQ(socket("M3")->GetPayload()->info().code, -1);
  // Even M1 and M2, which have their codes, get no stop time: the stamp comes after the results of
  // all sockets have been taken.
  for (const char* name : {"M1", "M2", "M3", "M4"}) EXPECT_TRUE(socket(name)->GetPayload()->info().stop_at.empty()) << name;
}

TEST_F(site_cycle_test, a_wait_for_an_operation_still_running_past_the_maximum_wait_times_out) {
  // Status 1 is an operation still running, and this fixed answer never changes, so the wait can
  // end only through its limit.
  server.control("answer?to=status&body={\"status\":1}");
  option_automatic_device_maximum_wait_set("1");
  EXPECT_EQ(raised_by([] { CZuDevice::__wait__("A1"); }), "1 Found timeout with device: A1.");
  EXPECT_EQ(server.requests(),
            (std::vector<std::string>{"/api/v1/json/device/A1/status/", "/api/v1/json/device/A1/status/"}))
      << "a poll a second until the limit has passed, and no result asked for";
  // The limit is set through a global option that the fixture's SetUp does not set, so the test
  // puts it back itself.
  option_automatic_device_maximum_wait_set("300");
}

// The script's code decides the part; the records keep what the server said.
TEST_F(site_cycle_test, a_code_the_script_reworks_decides_the_part_while_the_counters_keep_the_servers) {
  job_new(string_to_json(R"({"name":"J","info":{},"qty":10})"));
  lua_init();
  // The function turns the server's 3 into a pass and hands every other code through, so M2 shows
  // the rework and M3, with 5, shows a failure left as it is.
  lua_run_chunk("function rework_code(device, socket, code) if code == 3 then return 0 end return code end", "rework");
  server.control("site?name=A1&run_ms=0&codes=0,3,5,0");
  load({"M1", "M2", "M3"});
  run_to_end();
  lua_release();
  EXPECT_EQ(site->GetStatus(), DONE);
  const std::map<std::string, int> parts{{"M1", 0}, {"M2", 0}, {"M3", 5}};
  for (const auto& [name, code] : parts) EXPECT_EQ(socket(name)->GetPayload()->info().code, code) << name;
  EXPECT_EQ(socket("M2")->GetPass(), 1);
  EXPECT_EQ(socket("M2")->GetFail(), 0);
  EXPECT_EQ(socket("M3")->GetFail(), 1);
  // The counters hold the server's codes 0, 3, 5, 0, including the one for M4, which has no part:
  // "any" has 0 twice, from M1 and M4, and M2 stays under 3.
  EXPECT_EQ(this_job_info()->counter,
            string_to_json(R"({"A1":{"M1":{"0":1},"M2":{"3":1},"M3":{"5":1},"M4":{"0":1}},"any":{"0":2,"3":1,"5":1}})"));
}

// Only a socket whose bit is set in the mask was asked about: the answers for the others count as
// ready. Which socket is asked tells bit i from its neighbours.
TEST_F(site_cycle_test, the_readiness_answer_is_filtered_by_each_sockets_own_mask_bit) {
  // The server reports M2 and M3 both as not ready. With mask 2 only M2 is asked, so only M2 turns
  // 0 and M3's false is ignored; with mask 4 it is the other way round. A bit taken from a
  // neighbour would show in the map.
  const struct {
    std::vector<const char*> loaded;
    const char* mask;
    std::map<std::string, int> ready_map;
  } cases[] = {
      {{"M1", "M3", "M4"}, "2", {{"M1", 1}, {"M2", 0}, {"M3", 1}, {"M4", 1}}},
      {{"M1", "M2", "M4"}, "4", {{"M1", 1}, {"M2", 1}, {"M3", 0}, {"M4", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    server.control("reset");
    server.control("site?name=A1&ready=1,0,0,1");
    // Empties the sockets again. M3 holds a part from the first row and must be empty in the
    // second to be the one asked about.
    site->Reset();
    for (const char* name : c.loaded) socket(name)->Load(CParcel().id());
    site->Begin();
    site->Ready();
    EXPECT_FALSE(site->IsReady());
    EXPECT_EQ(server.requests_with("/ready?"), std::vector<std::string>{std::string("/api/v1/json/device/A1/ready?mask=") + c.mask});
    EXPECT_EQ(site->CopyReadyMap(), c.ready_map);
  }
}

// The script's error cannot vouch for a pass: that socket's part fails, the others take their
// results and are stamped as done, and the site then fails with the script's first message.
TEST_F(site_cycle_test, a_rework_code_that_raises_fails_its_sockets_part_the_others_take_their_results) {
  lua_init();
  job_new(string_to_json(R"({"name":"J","info":{},"qty":10})"));
  // The leading "=" makes Lua use the chunk name as it stands, so the message reads "rework:2:",
  // the 2 being the line of the error call. The failing sockets come from a global read at each
  // call, so a row changes them without loading the function again.
  lua_run_chunk("function rework_code(site, socket, code)\n"
                "  if string.find(failing, socket) then error('no code for ' .. site .. '/' .. socket) end\n"
                "  return code\n"
                "end",
                "=rework");
  // Where the script raises, a server code of 0 becomes k_parcel_rework_failed, because a pass
  // cannot be trusted then, but a failure such as 7 or 6 stays. In the last row M1 and M4 both
  // raise, and M1, the first in order, gives the description.
  const struct {
    const char* failing;
    const char* codes;
    std::map<std::string, int> parts;
    const char* first_failure;
  } cases[] = {
      {"M3", "0,5,0,0", {{"M1", 0}, {"M2", 5}, {"M3", k_parcel_rework_failed}, {"M4", 0}}, "A1/M3"},
      {"M3", "0,5,7,0", {{"M1", 0}, {"M2", 5}, {"M3", 7}, {"M4", 0}}, "A1/M3"},
      {"M1 M4", "0,0,0,6", {{"M1", k_parcel_rework_failed}, {"M2", 0}, {"M3", 0}, {"M4", 6}}, "A1/M1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    lua_run_chunk(std::string("failing = '") + c.failing + "'", "=failing");
    server.control("reset");
    server.control(std::string("site?name=A1&run_ms=0&codes=") + c.codes);
    site->Reset();
    load({"M1", "M2", "M3", "M4"});
    run_to_end();
    EXPECT_EQ(site->GetStatus(), BAD);
    EXPECT_EQ(site->GetDescription(),
              std::string("Found an error with message:\nlua: error: rework:2: no code for ") + c.first_failure);
    for (const auto& [name, code] : c.parts) {
      const auto parcel = socket(name)->GetPayload()->info();
      EXPECT_EQ(parcel.code, code) << name;
      EXPECT_FALSE(parcel.stop_at.empty()) << name;
      EXPECT_EQ(socket(name)->GetPass(), code == 0 ? 1 : 0) << name;
      EXPECT_EQ(socket(name)->GetFail(), code == 0 ? 0 : 1) << name;
    }
    // The job is not started anew between rows, so its counts add up; only the number of counted
    // sockets is the same for each row.
    EXPECT_EQ(this_job_info()->counter["A1"].size(), 4u) << "every socket's server code is counted";
  }

  // Replaces the raising function in the same Lua state, to show that neither the state nor the
  // site is left broken by the earlier errors.
  lua_run_chunk("function rework_code(site, socket, code) return code end", "=rework");
  server.control("reset");
  server.control("site?name=A1&run_ms=0&codes=0,5,0,0");
  site->Reset();
  load({"M1", "M2", "M3", "M4"});
  run_to_end();
  lua_release();
  EXPECT_EQ(site->GetStatus(), DONE) << "the site serves on";
  EXPECT_EQ(socket("M3")->GetPayload()->info().code, 0);
}

TEST_F(site_cycle_test, an_empty_socket_has_its_code_counted_but_given_to_no_part) {
  job_new(string_to_json(R"({"name":"J","info":{},"qty":10})"));
  server.control("site?name=A1&run_ms=0&codes=0,0,4,0");
  load({"M1", "M2"});
  run_to_end();
  EXPECT_EQ(site->GetStatus(), DONE);
  // Mask 3 is M1 and M2, the loaded sockets. A run asks about sockets with parts, where the
  // readiness pass asks about those without.
  EXPECT_EQ(server.requests_with("ready_to_run").at(0), "/api/v1/json/device/A1/ready_to_run?mask=3");
  EXPECT_EQ(this_job_info()->counter["A1"]["M3"]["4"].asInt(), 1);
  EXPECT_EQ(socket("M3")->GetFail(), 0);
}

TEST_F(site_cycle_test, the_re_seats_follow_the_budget_and_only_loaded_sockets_call_for_them) {
  // In answers, ";" parts successive replies, and the last one repeats. The first request is no
  // re-seat, so a budget of 3 that never helps makes 1 + 3 = 4 requests, and one that helps at
  // once makes 2.
  const struct {
    const char* name;
    const char* budget;
    std::vector<const char*> loaded;
    const char* answers;
    std::size_t requests;
    int corrections;
  } cases[] = {
      {"budget 0", "0", {"M1", "M2", "M3", "M4"}, "1,0,1,1", 1, 0},
      {"budget 3, kept false", "3", {"M1", "M2", "M3", "M4"}, "1,0,1,1", 4, 3},
      {"budget 3, ready after one", "3", {"M1", "M2", "M3", "M4"}, "1,0,1,1;1,1,1,1", 2, 1},
      {"an empty socket not ready", "3", {"M1", "M2", "M3"}, "1,1,1,0", 1, 0},
  };
  const log_capture log;
  for (const auto& row : cases) {
    server.control("reset");
    server.control(std::string("site?name=A1&run_ms=0&ready_to_run=") + row.answers);
    option_automatic_socket_recorrection_set(row.budget);
    site->Reset();
    for (const char* name : row.loaded) socket(name)->Load(CParcel().id());
    // The log runs through all rows, so each row counts the lines added since this point.
    const int corrected_before = count_of(log.text(), "A1: rerun ready_to_run");
    run_to_end();
    EXPECT_EQ(server.requests_with("ready_to_run").size(), row.requests) << row.name;
    EXPECT_EQ(count_of(log.text(), "A1: rerun ready_to_run") - corrected_before, row.corrections) << row.name;
    EXPECT_EQ(server.requests_with("/run/0?").size(), 1u) << row.name << ": a spent budget still starts the run";
    EXPECT_EQ(site->GetStatus(), DONE) << row.name;
  }
}

TEST_F(site_cycle_test, the_readiness_pass_asks_only_for_hungry_sockets) {
  const log_capture log;
  site->Begin();
  site->Ready();
  EXPECT_TRUE(site->IsReady());
  // The factors are used, empty and hunger against the threshold. A fresh socket starts with
  // hunger 2147483648, far above any threshold used here, so the first pass asks about it.
  EXPECT_NE(log.text().find("A1/M1: 1 && 1 && 2147483648 >= 1 => 1"), std::string::npos);

  // Threshold 1: a socket reported ready is hungry again at the next pass.
  site->Ready();
  EXPECT_TRUE(site->IsReady());
  EXPECT_EQ(server.requests_with("/ready?").size(), 2u);

  // Raises the threshold from 1 to 3 after the second report. The next two passes stay below it
  // and skip the server, the third reaches it, so the total of requests goes 2, 2, 3.
  configure({{"skip_ready_check", "3"}});
  std::vector<std::size_t> asked;
  for (int pass = 0; pass < 3; ++pass) {
    site->Ready();
    EXPECT_TRUE(site->IsReady());
    asked.push_back(server.requests_with("/ready?").size());
  }
  EXPECT_EQ(asked, (std::vector<std::size_t>{2, 2, 3})) << "hungry again in the third pass after the report";
  EXPECT_EQ(count_of(log.text(), "A1: empty check skipped"), 2);
}

TEST_F(site_cycle_test, the_mask_holds_the_used_empty_hungry_sockets) {
  load({"M1", "M2", "M4"});
  site->Begin();
  site->Ready();
  EXPECT_TRUE(site->IsReady());
  // M3 is the one empty socket, and as the third in order it has the bit value 4.
  EXPECT_EQ(server.requests_with("/ready?"), std::vector<std::string>{"/api/v1/json/device/A1/ready?mask=4"});

  // Started after the first pass, so that the lines found below can come only from the pass with
  // M3 out of use.
  const log_capture log;
  socket("M3")->Use(false);
  socket("M3")->Sync_Used();
  site->Ready();
  EXPECT_TRUE(site->IsReady());
  EXPECT_NE(log.text().find("A1/M3: 0 && 1 && "), std::string::npos);
  EXPECT_NE(log.text().find("A1: empty check skipped"), std::string::npos);
  EXPECT_EQ(server.requests_with("/ready?").size(), 1u) << "an unused socket is never hungry";
}

// With a part in each socket no bit is left for the mask, so the pass ends without a request and
// the site still counts as ready.
TEST_F(site_cycle_test, a_full_site_skips_the_server) {
  load({"M1", "M2", "M3", "M4"});
  const log_capture log;
  site->Begin();
  site->Ready();
  EXPECT_TRUE(site->IsReady());
  EXPECT_NE(log.text().find("A1: empty check skipped"), std::string::npos);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(site_cycle_test, a_socket_the_server_does_not_report_ready_leaves_the_site_not_ready) {
  server.control("site?name=A1&ready=1,0,1,1");
  site->Begin();
  site->Ready();
  EXPECT_FALSE(site->IsReady());
  // The first call takes the answer with it. With nothing pending the call says true, so a caller
  // must keep the false it was given.
  EXPECT_TRUE(site->IsReady()) << "the answer is read once";
  EXPECT_EQ(site->CopyReadyMap(), (std::map<std::string, int>{{"M1", 1}, {"M2", 0}, {"M3", 1}, {"M4", 1}}));
  // M1 was reported ready and still has its starting hunger, so the next pass asks about it again
  // together with M2.
  EXPECT_EQ(socket("M1")->GetHunger(), 2147483648) << "no hunger is touched while the site is not ready";
}

TEST_F(site_cycle_test, a_ready_answer_for_other_sockets_is_refused) {
  option_machine_io_model_set_value("M2");
  // The site has to be made anew after the layout is switched, because it takes its sockets from
  // the layout in force when it is made; the fixture's site has four.
  site = make_site("A1");
  // The first body has the right number of keys but foreign names. The second has three keys for
  // two sockets, and is refused for the count although SKT3 is foreign as well.
  const struct {
    const char* body;
    const char* info;
  } cases[] = {
      {R"({"S1":true,"S2":true})", "fatal error: some key is not inside slotmap"},
      {R"({"SKT1":true,"SKT2":true,"SKT3":true})", "fatal error: m.size() != GetSlotMap().size()"},
  };
  for (const auto& row : cases) {
    server.control(std::string("answer?to=ready&body=") + row.body);
    site->Begin();
    site->Ready();
    EXPECT_FALSE(site->IsReady()) << row.body;
    EXPECT_EQ(site->GetStatus(), BAD) << row.body;
    EXPECT_NE(site->GetDescription().find(row.info), std::string::npos) << site->GetDescription();
  }
}

TEST_F(site_cycle_test, a_worker_past_its_deadline_keeps_its_site_and_refuses_the_next) {
  configure({{"device_pincheck_timeout", "100"}});
  // The answer takes 3000 ms against a deadline of 100 ms, which keeps the first worker busy
  // through all the steps up to the check that the site is still held.
  server.control("answer?to=ready&delay_ms=3000&body={\"SKT1\":true,\"SKT2\":true,\"SKT3\":true,\"SKT4\":true}");
  const log_capture log;
  site->Begin();
  site->Ready();
  EXPECT_FALSE(site->IsReady());
  EXPECT_NE(log.text().find("a thread timed_out: A1, with: Ready, start at :"), std::string::npos);
  EXPECT_NE(log.text().find(", timeout:100 milliseconds"), std::string::npos);

  // Both calls meet the worker that is still waiting for its answer, so neither starts another
  // one; two workers on one site would share its state.
  site->Ready();
  site->Run();
  site->Timed_Join();
  EXPECT_NE(log.text().find("A1Readythread is still working. report it."), std::string::npos);
  EXPECT_NE(log.text().find("This is a bug, please redo again."), std::string::npos);
  EXPECT_EQ(site->GetStatus(), BAD);
  EXPECT_TRUE(server.requests_with("/run/").empty()) << "a refused run does not start programming";

  // The first worker still holds the site; dropped here, the site lives until that worker ends.
  const std::weak_ptr<CZuDevice> held = site;
  // Closed here by hand, since TearDown skips a site pointer that is empty. After the reset below,
  // the worker's own hold is what keeps the object alive.
  site->Close();
  site.reset();
  EXPECT_FALSE(held.expired());
  // Gives the worker up to 200 times 50 ms, ten seconds, well over the three seconds its answer is
  // delayed.
  for (int i = 0; i < 200 && !held.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(held.expired());
}

TEST_F(site_cycle_test, a_worker_that_has_ended_joins_when_asked_after_its_deadline) {
  configure({{"device_pincheck_timeout", "100"}});
  const log_capture log;
  site->Begin();
  site->Ready();
  ASSERT_TRUE(eventually([&] { return log.count("A1, **locked** ready_") > 0; }, std::chrono::seconds(30)));
  // The deadline passes while the job thread is elsewhere.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The worker is past its deadline of 100 ms but has ended, so the join succeeds and no timeout
  // is logged: the deadline counts only against a worker still at work.
  EXPECT_TRUE(site->Timed_Join());
  EXPECT_EQ(log.count("a thread timed_out"), 0u);
  // How a thread id is printed depends on the platform, with or without "0x", so the line is
  // matched by a pattern.
  EXPECT_TRUE(std::regex_search(log.text(), std::regex("Thread joined: (0x)?[0-9a-f]+ for A1")));
  EXPECT_TRUE(site->IsReady());
}

TEST_F(site_cycle_test, joining_a_site_without_worker_answers_true_silently) {
  const log_capture log;
  EXPECT_TRUE(site->Timed_Join());
  EXPECT_TRUE(site->IsReady());
  EXPECT_EQ(log.text().find("a thread exists: "), std::string::npos);
}

// A subscriber may ask the site about itself when the run is announced: by then the run's worker
// exists, so a resume finds nothing to resume and the server hears only the run.
TEST_F(site_cycle_test, a_run_is_announced_once_its_worker_exists) {
  server.control("site?name=A1&run_ms=0");
  load({"M1"});
  const auto caller = std::this_thread::get_id();
  std::optional<int> announced;
  const boost::signals2::scoped_connection watching = site->sig.connect([&](sig_s<ZIO_SIG> s) {
    // Signals also come from the worker's thread. Only the first REFRESH raised on the calling
    // thread is the announcement; taking later ones would overwrite the status and resume again.
    if (s.code != ZIO_SIG_REFRESH || std::this_thread::get_id() != caller || announced) return;
    announced = site->GetStatus();
    site->Resume();
  });
  run_to_end();
  EXPECT_EQ(announced, RUNNING);
  EXPECT_EQ(site->GetStatus(), DONE);
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  // A resume that took hold would ask for the status first, so ready_to_run in front shows that it
  // did nothing.
  EXPECT_EQ(requests.front(), "/api/v1/json/device/A1/ready_to_run?mask=1");
}

// The cycle writes the books right after the run is given: the parts must carry their start by
// then, or a controller stopped before the worker's own stamp keeps parts stopped but never started.
TEST_F(site_cycle_test, the_parts_carry_their_start_before_the_worker_stamps_its_own) {
  server.control("site?name=A1&run_ms=0");
  load({"M1", "M3"});
  // The worker announces "." as it begins the run request, before its own stamp.
  std::vector<std::string> starts_as_the_request_begins;
  const boost::signals2::scoped_connection watching = site->sig.connect([&](sig_s<ZIO_SIG> s) {
    // Keeps the first "." only, so the start times are those from before the worker's stamp and
    // the list ends with exactly one entry for each of the two parts.
    if (s.code != ZIO_SIG_REFRESH || s.text != "." || !starts_as_the_request_begins.empty()) return;
    for (const char* name : {"M1", "M3"})
      starts_as_the_request_begins.push_back(socket(name)->GetPayload()->info().start_at);
  });
  run_to_end();
  ASSERT_EQ(starts_as_the_request_begins.size(), 2u);
  for (std::size_t n = 0; n < starts_as_the_request_begins.size(); ++n) {
    EXPECT_FALSE(starts_as_the_request_begins[n].empty()) << n;
    const parcel_info_t part = socket(n == 0 ? "M1" : "M3")->GetPayload()->info();
    // The times are compared as text, and equality is allowed because two stamps may fall into the
    // same unit of time.
    EXPECT_LE(starts_as_the_request_begins[n], part.start_at) << "the worker's own stamp is the later";
    EXPECT_LE(part.start_at, part.stop_at);
  }
}

TEST_F(site_cycle_test, a_resumed_wait_counts_an_operation_left_running) {
  server.control("site?name=A1&run_ms=0&codes=0,7,0,0");
  load({"M1", "M2"});
  site->Resume();
  EXPECT_TRUE(server.requests().empty()) << "only a RUNNING site resumes";

  site->SetStatus(RUNNING);
  // Status 3 is DONE: the operation ended while nobody was waiting. The resumed wait goes straight
  // to the results, so neither ready_to_run nor run is requested.
  server.control("answer?to=status&body={\"status\":3}");
  site->Resume();
  ASSERT_TRUE(site->Timed_Join());
  EXPECT_EQ(site->GetStatus(), DONE);
  EXPECT_EQ(socket("M2")->GetPayload()->info().code, 7);
  EXPECT_EQ(server.requests(),
            (std::vector<std::string>{"/api/v1/json/device/A1/status/", "/api/v1/json/device/A1/opinfo/"}));
}

// The books may hold the site RUNNING before its run request reached the server, when the controller
// stopped in between; the server still has the site READY, and the resumed wait makes the run.
TEST_F(site_cycle_test, a_resumed_wait_whose_run_never_reached_the_server_makes_the_run) {
  server.control("site?name=A1&run_ms=0&codes=0,7,0,0");
  load({"M1", "M2"});
  site->SetStatus(RUNNING);
  const log_capture log;
  site->Resume();
  ASSERT_TRUE(site->Timed_Join());
  EXPECT_EQ(site->GetStatus(), DONE);
  EXPECT_EQ(socket("M1")->GetPayload()->info().code, 0);
  EXPECT_EQ(socket("M2")->GetPayload()->info().code, 7);
  const auto requests = server.requests();
  // The number of status polls after the run may vary, so only the first three requests and the
  // last are fixed; this check keeps those indexes valid.
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[0], "/api/v1/json/device/A1/status/");
  EXPECT_EQ(requests[1], "/api/v1/json/device/A1/ready_to_run?mask=3");
  EXPECT_EQ(requests[2], "/api/v1/json/device/A1/run/0?mask=3&embed=0");
  EXPECT_EQ(requests.back(), "/api/v1/json/device/A1/opinfo/");
  EXPECT_EQ(server.requests_with("/run/").size(), 1u);
  EXPECT_NE(log.text().find("A1: the run left running never reached the server; it runs now."), std::string::npos);
}

TEST_F(site_cycle_test, every_successful_site_request_keeps_one_record) {
  server.control("site?name=A1&run_ms=0");
  load({"M1"});
  run_to_end();
  // The second wait gets a refused status request, which fails the site and must add no record to
  // the one the first run left.
  server.control("answer?to=status&status=503");
  site->SetStatus(RUNNING);
  site->Resume();
  ASSERT_TRUE(site->Timed_Join());
  EXPECT_EQ(site->GetStatus(), BAD);

  const site_profiles_t profiles = site_profiles();
  EXPECT_EQ(profiles.site_ready_to_run.at("A1").size(), 1u);
  EXPECT_EQ(profiles.site_run.at("A1").size(), 1u);
  EXPECT_EQ(profiles.site_status.at("A1").size(), 1u) << "the refused status request keeps none";
  EXPECT_EQ(profiles.site_info.at("A1").size(), 1u);
  // The readiness pass was never called in this test, and a kind of request never made has no
  // entry at all.
  EXPECT_TRUE(profiles.site_ready.empty());
  const auto& run = profiles.site_run.at("A1").front();
  EXPECT_LE(run.entry, run.start);
  EXPECT_LE(run.start, run.end);
  // The duration kept as the last one runs from start to end; the time between entry and start is
  // not part of it.
  EXPECT_EQ(site_last_ms().site_run, run.end - run.start);
}

TEST_F(site_cycle_test, the_usage_is_fetched_whole_or_kept) {
  // The site renames what it gets: device becomes module, usage becomes used, and the life of 5
  // becomes a limit of 5 * 10000 = 50000.
  server.control(R"(hwinfo?name=A1&body={"device":"P1","adapter":{"adapter":"A","life":5,"usage":[1,2]}})");
  EXPECT_TRUE(site->UsageInfo().isNull());
  EXPECT_TRUE(site->HWInfo());
  const auto usage = string_to_json(R"({"module":"P1","adapters":[{"adapter":"A","limit":50000,"used":[1,2]}]})");
  EXPECT_EQ(site->UsageInfo(), usage);
  EXPECT_EQ(server.requests(), std::vector<std::string>{"/api/v1/json/device/A1/hwinfo"});

  // The last: a life whose limit (ten thousand times the life) no int holds.
  for (const char* kept : {"\"text\"", "{\"device\":[1]}", "not-json",
                           R"({"device":"P9","adapter":{"adapter":"A","life":214749}})"}) {
    server.control(std::string("answer?to=hwinfo&body=") + kept);
    // True here means that the fetch was carried out, not that its answer was usable; the
    // unchanged usage is what shows the refusal.
    EXPECT_TRUE(site->HWInfo()) << kept;
    EXPECT_EQ(site->UsageInfo(), usage) << kept;
  }

  server.control("answer?to=hwinfo&body={\"device\":\"P2\"}");
  EXPECT_TRUE(site->HWInfo());
  EXPECT_EQ(site->UsageInfo(), string_to_json(R"({"module":"P2","adapters":[]})"));

  // A RUNNING site turns the fetch down, the one case here in which the call answers false.
  site->SetStatus(RUNNING);
  EXPECT_FALSE(site->HWInfo());
}

// The limit is the adapter's life times 10000, computed without overflow; one that no int holds is
// an answer the site cannot read, and the record before it stays.
TEST_F(site_cycle_test, the_usage_limit_holds_large_lives_or_refuses_them) {
  // 214748 * 10000 = 2147480000 still fits below 2147483647, while 214749 gives 2147490000 and
  // does not; the negative rows mirror this at -2147483648. The last life is itself too large for
  // an int before it is multiplied.
  const struct {
    const char* life;
    std::optional<int> limit;
  } cases[] = {
      {"214748", 2147480000},
      {"-214748", -2147480000},
      {"214749", std::nullopt},
      {"300000", std::nullopt},
      {"-214749", std::nullopt},
      {"1099511627776", std::nullopt},
  };
  for (const auto& row : cases) {
    // Puts a known record in place first, P1 with the limit 50000, so that after a refusal the
    // kept record can be told from a half-written P2.
    server.control(R"(hwinfo?name=A1&body={"device":"P1","adapter":{"adapter":"A","life":5}})");
    site->__usage__();
    server.control(std::string(R"(hwinfo?name=A1&body={"device":"P2","adapter":{"adapter":"B","life":)") + row.life +
                   "}}");
    // Calls the fetch directly rather than through HWInfo, so that the refusal comes out as an
    // error text; an empty text means nothing was raised.
    const std::string refusal = botex_text_of([&] { site->__usage__(); });
    const Json::Value usage = site->UsageInfo();
    if (row.limit) {
      EXPECT_EQ(refusal, "") << row.life;
      EXPECT_EQ(usage["module"].asString(), "P2") << row.life;
      EXPECT_EQ(usage["adapters"][0]["limit"].asInt64(), *row.limit) << row.life;
    } else {
      EXPECT_NE(refusal.find("Device Server answered with an unreadable answer: "), std::string::npos)
          << row.life << ": " << refusal;
      EXPECT_EQ(usage["module"].asString(), "P1") << row.life;
      EXPECT_EQ(usage["adapters"][0]["limit"].asInt(), 50000) << row.life;
    }
  }
}

TEST_F(site_cycle_test, a_run_fetches_the_usage_when_asked_to) {
  server.control("site?name=A1&run_ms=0");
  option_auto_fetch_usage_info_set_value(true);
  load({"M1"});
  run_to_end();
  EXPECT_EQ(site->GetStatus(), DONE);
  EXPECT_EQ(site->UsageInfo()["module"].asString(), "PROG-A1");
  // Switched off again because the option is global and the fixture does not set it; left on,
  // later runs would send a further request.
  option_auto_fetch_usage_info_set_value(false);
}

}  // namespace
