// The device-server client against the simulated server: the paths it sends, what it makes of the
// answers, and every failure as the botex the sites see.
#include "site_fixture.h"

#include "base/debug.h"

#include <memory>
#include <thread>

namespace {

class idevice_test : public site_test {
protected:
  // Serves the body as the answer to the kind of request.
  void answer(const std::string& kind, const std::string& body) { server.control("answer?to=" + kind + "&body=" + body); }
  std::string client_peer() const { return server.uri() + "/api/v1/json/"; }
};

// The code and information of the botex the call raises; code 0 when it raises none.
template <typename F>
std::pair<int, Json::Value> failure_of(F&& call) {
  try {
    call();
  } catch (const botex& e) {
    return {botex_code(e), botex_info_of(e)};
  }
  return {0, Json::Value()};
}

TEST_F(idevice_test, every_operation_sends_its_path_with_the_device_as_one_segment) {
  IDevice_ng client;
  EXPECT_EQ(client.peer(), server.uri() + "/api/v1/json/");
  client.conf();
  client.hardware_info();
  client.hardware_info("A1");
  client.valid();
  client.site_info("A1");
  client.site_ready("A1", 15);
  client.site_ready_to_run("A1", 6);
  client.site_run("D1", 2, 5);
  client.site_status("A 1/x");
  client.site_term("A1");
  EXPECT_EQ(server.requests(), (std::vector<std::string>{
                                   "/api/v1/json/device/conf",
                                   "/api/v1/json/device/hwinfo",
                                   "/api/v1/json/device/A1/hwinfo",
                                   "/api/v1/json/device/valid",
                                   "/api/v1/json/device/A1/opinfo/",
                                   "/api/v1/json/device/A1/ready?mask=15",
                                   "/api/v1/json/device/A1/ready_to_run?mask=6",
                                   "/api/v1/json/device/D1/run/2?mask=5&embed=0",
                                   "/api/v1/json/device/A%201%2Fx/status/",
                                   "/api/v1/json/device/A1/term",
                               }));
}

TEST_F(idevice_test, the_configured_address_is_used_as_it_is) {
  configure({{"pgng_uri", (server.uri() + "/").c_str()}});
  IDevice_ng client;
  const auto [code, info] = failure_of([&] { client.conf(); });
  EXPECT_EQ(code, BE_NETWORK) << "the simulated server knows no path with a doubled slash";
  EXPECT_EQ(info["peer"].asString(), server.uri() + "//api/v1/json/");
  EXPECT_EQ(server.requests(), std::vector<std::string>{"//api/v1/json/device/conf"});
}

TEST_F(idevice_test, the_configuration_names_the_layout_and_keeps_the_servers_mode) {
  const struct {
    const char* body;
    std::map<std::string, std::string> members;
  } cases[] = {
      {R"({"mode":"GANG-4","name":"P","sid":3})", {{"mode", "M4"}, {"mode_raw", "GANG-4"}, {"name", "P"}, {"sid", "3"}}},
      {R"({"mode":"GANG-8"})", {{"mode", "M8"}, {"mode_raw", "GANG-8"}}},
      {R"({"mode":"GANG-1"})", {{"mode", "M1"}, {"mode_raw", "GANG-1"}}},
      {R"({"mode":"GANG-16"})", {{"mode", "GANG-16"}, {"mode_raw", "GANG-16"}}},
      {R"({"name":"P"})", {{"mode", ""}, {"mode_raw", ""}, {"name", "P"}}},
  };
  IDevice_ng client;
  for (const auto& row : cases) {
    answer("conf", row.body);
    EXPECT_EQ(client.conf().second, row.members) << row.body;
    EXPECT_EQ(client.info().second, row.members) << row.body;
  }
  server.control("reset");
  server.control("conf?mode=GANG-2&adapter=ADP7");
  const auto members = client.conf().second;
  EXPECT_EQ(members.at("mode"), "M2");
  EXPECT_EQ(members.at("adapter:0"), "ADP7");
}

TEST_F(idevice_test, the_servers_socket_names_arrive_as_the_layouts) {
  const struct {
    const char* body;
    IDevice_ng::flag_map flags;
  } cases[] = {
      {R"({"SKT1":true,"SKT2":0,"V1":1})", {{"M1", true}, {"M2", false}, {"V1", true}}},
      {R"({"SKT3":true,"M3":false})", {{"M3", true}}},
      {"null", {}},
  };
  IDevice_ng client;
  for (const auto& row : cases) {
    answer("ready", row.body);
    answer("ready_to_run", row.body);
    EXPECT_EQ(client.site_ready("A1", 1).second, row.flags) << row.body;
    EXPECT_EQ(client.site_ready_to_run("A1", 1).second, row.flags) << row.body;
  }
  answer("opinfo", R"({"SKT1":0,"SKT8":3,"X":1})");
  EXPECT_EQ(client.site_info("A1").second, string_to_json(R"({"M1":0,"M8":3,"X":1})"));
}

TEST_F(idevice_test, term_and_status_read_their_one_member) {
  const struct {
    const char* body;
    int term;
  } terms[] = {{R"({"ack":"pass"})", 0}, {R"({"ack":"PASS"})", -1}, {R"({"ack":"passed"})", -1}, {"{}", -1}};
  IDevice_ng client;
  for (const auto& row : terms) {
    answer("term", row.body);
    EXPECT_EQ(client.site_term("A1").second, row.term) << row.body;
  }
  answer("status", "{}");
  EXPECT_EQ(client.site_status("A1").second, 0);
  answer("status", R"({"status":3})");
  EXPECT_EQ(client.site_status("A1"), std::make_pair(0, 3));
  answer("valid", R"({"valid":7})");
  EXPECT_EQ(client.valid().second["valid"].asInt(), 7);
  answer("hwinfo", "[1,2]");
  EXPECT_EQ(client.hardware_info().second, string_to_json("[1,2]")) << "answers nobody reads here pass unchecked";
}

TEST_F(idevice_test, every_failure_is_a_network_error_naming_the_peer) {
  const std::string peer = server.uri() + "/api/v1/json/";
  const struct {
    const char* control;
    std::string info_start;
    std::string info_part;
  } cases[] = {
      {"answer?to=status&status=404&body=gone", "\nDevice Server responsed with error message: HTTP/1.1 404 Not Found\n",
       "\r\ngone\n"},
      {"answer?to=status&status=204", "\nDevice Server responsed with error message: HTTP/1.1 204 No Content\n", "\r\n\n"},
      {"answer?to=status&body=oops", "Device Server answered with an unreadable answer: bad json: oops", ""},
      {"answer?to=status&body=\"text\"", "Device Server answered with an unreadable answer: not a JSON object", ""},
      {"answer?to=status&body={\"status\":{}}", "Device Server answered with an unreadable answer: ", ""},
  };
  IDevice_ng client;
  for (const auto& row : cases) {
    server.control(row.control);
    const auto [code, info] = failure_of([&] { client.site_status("A1"); });
    EXPECT_EQ(code, BE_NETWORK) << row.control;
    EXPECT_EQ(info["info"].asString().rfind(row.info_start, 0), 0u) << row.control << ": " << info["info"].asString();
    EXPECT_NE(info["info"].asString().find(row.info_part), std::string::npos) << row.control;
    EXPECT_EQ(info["peer"].asString(), peer) << row.control;
  }
  answer("conf", R"({"mode":"GANG-4","name":{}})");
  EXPECT_EQ(failure_of([&] { client.conf(); }).first, BE_NETWORK) << "a member that is no text";
  answer("ready", R"({"SKT1":[true]})");
  EXPECT_EQ(failure_of([&] { client.site_ready("A1", 1); }).first, BE_NETWORK) << "a flag that is no flag";
  EXPECT_EQ(site_profiles().site_status.at("A1").size(), 3u)
      << "a refused request keeps no record; an answered one does, whatever it holds";
}

// A client polls the status of a run with several requests. An answer that is no HTTP answer, with
// a header line that begins with a blank (a folded line continuing no header), must be refused as
// broken whatever the requests before it answered, and the next answer read.
TEST_F(idevice_test, a_broken_answer_with_a_folded_header_line_is_refused_and_the_next_is_read) {
  IDevice_ng client;
  EXPECT_EQ(client.site_status("A1").second, 2);
  server.control("answer?to=status&raw=HTTP/.%0A%20:%0A");
  for (int poll = 0; poll < 2; ++poll) {
    const auto [code, info] = failure_of([&] { client.site_status("A1"); });
    EXPECT_EQ(code, BE_NETWORK) << poll;
    EXPECT_EQ(info["peer"].asString(), "Device(s)") << poll;
  }
  server.control("reset");
  EXPECT_EQ(client.site_status("A1").second, 2);
}

TEST_F(idevice_test, a_server_too_slow_for_the_transfer_limit_is_a_time_out) {
  idevice_transfer_limit_set(std::chrono::milliseconds(300));
  server.control("answer?to=status&delay_ms=2000&body={}");
  IDevice_ng client;
  const auto [code, info] = failure_of([&] { client.site_status("A1"); });
  EXPECT_EQ(code, BE_NETWORK);
  EXPECT_EQ(info["info"].asString(), "Timeout was reached");
  EXPECT_EQ(info["peer"].asString(), "Device(s)");
  server.control("reset");
  EXPECT_EQ(client.site_status("A1").second, 2) << "the client is usable again";
}

// A peer that answers too much, or leads the client on: each answer of the conf request and what
// the client makes of it.
TEST_F(idevice_test, an_answer_too_large_or_a_redirect_too_far_is_refused) {
  const std::string api = server.uri() + "/api/v1/json/device/";
  std::string ftp = server.uri();
  ftp.replace(0, 4, "ftp");
  const std::string too_large = "Device Server answered with an unreadable answer: its body is over 1048576 bytes";
  const struct {
    std::vector<std::string> controls;
    std::string info;  // empty for an answer that is read
    std::string peer;
  } cases[] = {
      {{"to=conf&fill=1048576&body={\"mode\":\"GANG-4\"}"}, "", ""},
      {{"to=conf&fill=1048577&body={\"mode\":\"GANG-4\"}"}, too_large, client_peer()},
      {{"to=conf&fill=2097152"}, too_large, client_peer()},
      {{"to=conf&location=" + ftp + "/api/v1/json/device/conf"}, "Unsupported protocol", "Device(s)"},
      {{"to=conf&location=file:///etc/hostname"}, "Unsupported protocol", "Device(s)"},
      // Three redirects, then the answer of the status request.
      {{"to=conf&location=" + api + "valid", "to=valid&location=" + api + "hwinfo",
        "to=hwinfo&location=" + api + "A1/status/"},
       "", ""},
      {{"to=conf&location=" + api + "valid", "to=valid&location=" + api + "hwinfo",
        "to=hwinfo&location=" + api + "A1/status/", "to=status&location=" + api + "A1/term"},
       "Number of redirects hit maximum amount", "Device(s)"},
  };
  for (const auto& row : cases) {
    server.control("reset");
    for (const auto& control : row.controls) server.control("answer?" + control);
    IDevice_ng client;
    const auto [code, info] = failure_of([&] { client.conf(); });
    EXPECT_EQ(code, row.info.empty() ? 0 : BE_NETWORK) << row.controls.back();
    EXPECT_EQ(info["info"].asString(), row.info) << row.controls.back();
    EXPECT_EQ(info["peer"].asString(), row.peer) << row.controls.back();
  }
  server.control("reset");
  server.control("answer?to=conf&location=" + api + "conf");
  EXPECT_EQ(failure_of([] { IDevice_ng().conf(); }).first, BE_NETWORK);
  EXPECT_EQ(server.requests_with("device/conf").size(), 4u) << "the request and three redirects, not a fourth";
}

TEST_F(idevice_test, a_refused_answer_is_quoted_and_logged_cut_to_one_kibibyte) {
  const log_capture log;
  log_set_severity(2);
  server.control("answer?to=status&status=500&fill=5000");
  const auto [code, info] = failure_of([] { IDevice_ng().site_status("A1"); });
  EXPECT_EQ(code, BE_NETWORK);
  const std::string quoted(1024, 'x');
  EXPECT_NE(info["info"].asString().find("\r\n" + quoted + "\n"), std::string::npos) << info["info"].asString();
  const std::string text = log.text();
  EXPECT_NE(text.find(quoted), std::string::npos) << "the failure is logged with the start of the body";
  EXPECT_EQ(text.find(quoted + "x"), std::string::npos) << "no record holds more than a kibibyte of the body";
  EXPECT_NE(text.find("raw buffer (5000): "), std::string::npos) << "the record says how long the body was";
}

// Requests one after the other take up the connection an earlier one left open, whichever client
// made it on whichever thread (a site's workers are new threads, each with clients of its own);
// requests at the same time never share one.
TEST_F(idevice_test, requests_one_after_the_other_share_a_connection_and_those_at_once_have_their_own) {
  for (int operation = 0; operation < 3; ++operation) {
    std::thread([] {
      IDevice_ng client;
      client.site_status("A1");
      client.site_info("A1");
    }).join();
  }
  IDevice_ng().conf();
  EXPECT_EQ(server.requests().size(), 7u);
  EXPECT_EQ(server.connections(), 1);

  server.control("answer?to=status&delay_ms=1000&body={}");
  std::thread other([] { IDevice_ng().site_status("B1"); });
  IDevice_ng().site_status("A1");
  other.join();
  EXPECT_EQ(server.most_at_once(), 2);
  EXPECT_EQ(server.connections(), 2);
}

// A server may close a connection that its answer let the client keep (it ended or restarted in
// between); a client must not fail the next request for that, nor read it from the dead connection.
TEST_F(idevice_test, a_connection_the_server_hung_up_on_is_not_used_again) {
  server.control("answer?to=status&hang_up=1&body={\"status\":3}");
  IDevice_ng client;
  for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(client.site_status("A1").second, 3) << poll;
  EXPECT_EQ(server.connections(), 3);
}

// The server ends while the client keeps a connection to it: the next request fails as against a
// server that never listened, naming the devices.
TEST_F(idevice_test, a_server_gone_between_two_requests_is_a_failed_connection) {
  auto gone = std::make_unique<device_server_run>();
  configure({{"pgng_uri", gone->uri().c_str()}});
  IDevice_ng client;
  EXPECT_EQ(client.site_status("A1").second, 2);
  gone.reset();
  const auto [code, info] = failure_of([&] { client.site_status("A1"); });
  EXPECT_EQ(code, BE_NETWORK);
  EXPECT_EQ(info["info"].asString(), "Couldn't connect to server");
  EXPECT_EQ(info["peer"].asString(), "Device(s)");
}

TEST_F(idevice_test, requests_for_one_device_run_one_after_the_other_and_for_two_at_once) {
  server.control("answer?to=status&delay_ms=1000&body={}");
  const auto poll_both = [](const std::string& first, const std::string& second) {
    std::thread other([&] { IDevice_ng().site_status(second); });
    IDevice_ng().site_status(first);
    other.join();
  };
  poll_both("A1", "A1");
  EXPECT_EQ(server.most_at_once(), 1);
  poll_both("A1", "B1");
  EXPECT_EQ(server.most_at_once(), 2);
}

}  // namespace
