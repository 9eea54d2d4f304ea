// The API server as a client sees it: its own answers, the entry invoker's error answers, the
// request map, bodies (limits, 100-continue, chunks, aborts) and the WebSocket topic.
#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"
#include "log_capture.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/json_utils.h"
#include "base/signals.h"
#include "net/am.h"
#include "net/mg_utils.h"

#include <gmock/gmock.h>

#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::vector<std::pair<std::string, std::string>> json_headers{
    {"Content-Type", "application/json"},
    {"Cache-Control", "no-cache, no-store, must-revalidate"},
    {"Pragma", "no-cache"},
    {"Expires", "0"},
    {"Access-Control-Allow-Origin", "*"},
};

std::vector<std::pair<std::string, std::string>> first_headers(const http_answer& answer, std::size_t count) {
  return {answer.headers.begin(), answer.headers.begin() + std::min(count, answer.headers.size())};
}

std::atomic<int> form_runs{0};

// The test's own family, under "/test", served instead of the API's.
std::vector<api_route_t> test_routes() {
  return {
      {"/botex", [](am_response*, am_request*) { BOT_THROW(BE_GENERIC, "Machine is busy."); }, std::nullopt},
      {"/std", [](am_response*, am_request*) { throw std::invalid_argument("invalid stod argument"); }, std::nullopt},
      {"/other", [](am_response*, am_request*) { throw 42; }, std::nullopt},
      // Fails with its query as the message, so that its error broadcasts can be told apart.
      {"/numbered", [](am_response*, am_request* request) { throw std::invalid_argument(std::string(request->query())); },
       std::nullopt},
      {"/map",
       [](am_response* response, am_request* request) {
         std::ostringstream dump;
         am_dump_request(dump, am_request_map(request));
         BOT_LOG(debug) << am_exchange_text(am_request_map(request), "map");
         response->end(dump.str());
       },
       std::nullopt},
      // Answers the request map as it stands once the form's body is in.
      {"/form_map", std::nullopt,
       [](am_response* response, am_request* request) {
         mg_read_form(response, request, [response](std::string_view, std::string_view, const am_request& request) {
           std::ostringstream dump;
           am_dump_request(dump, am_request_map(&request));
           response->end(dump.str());
         });
       }},
      // Answers the fields "a" and "b" of its form, or throws on the field "fail".
      {"/form", std::nullopt,
       [](am_response* response, am_request* request) {
         mg_read_form(response, request, [response](std::string_view content_type, std::string_view body, const am_request&) {
           ++form_runs;
           if (mg_form_value(content_type, body, "fail")) BOT_THROW(BE_GENERIC, "form failed.");
           Json::Value answer;
           answer["a"] = mg_form_value(content_type, body, "a").value_or("<absent>");
           answer["b"] = mg_form_value(content_type, body, "b").value_or("<absent>");
           answer["size"] = static_cast<Json::UInt64>(body.size());
           am_reply_json(response, json_to_string(answer));
         });
       }},
  };
}

constexpr std::array test_families{api_route_family{"/test", test_routes}};

class am_test : public api_server_test {
protected:
  void SetUp() override {
    routes = test_families;
    form_runs = 0;
    api_server_test::SetUp();
  }
};

}  // namespace

TEST_F(am_test, hello_answers_plain_text_without_json_headers) {
  const http_answer answer = http_exchange(port, http_get_request("/hello"));
  EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(answer.body, "Hello World!");
  EXPECT_EQ(answer.header("Content-Type"), "");
  EXPECT_EQ(answer.header("Pragma"), "");
}

TEST_F(am_test, the_given_families_are_served_instead_of_the_installed_source) {
  std::vector<std::string> paths;
  for (const auto& [path, route] : am_route_map()) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/test/botex", "/test/form", "/test/form_map", "/test/map",
                                             "/test/numbered", "/test/other", "/test/std"}));
  // The fixture's wiring installed the API's families; none of them is served.
  EXPECT_EQ(http_exchange(port, http_get_request("/api/v3/json/other/source")).status_line, "HTTP/1.1 404 Not Found");
}

TEST_F(am_test, preflight_answers_on_any_path) {
  for (const std::string path : {"/anything", "/api/v3/json/other/source", "/test/botex"}) {
    const http_answer answer = http_exchange(port, "OPTIONS " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK") << path;
    const std::vector<std::pair<std::string, std::string>> expected{{"Access-Control-Allow-Origin", "*"},
                                                                    {"Access-Control-Allow-Headers", "*"}};
    EXPECT_EQ(first_headers(answer, 2), expected) << path;
    EXPECT_EQ(answer.body, "") << path;
  }
}

TEST_F(am_test, get_without_route_answers_not_found_with_the_json_headers_in_order) {
  for (const std::string path : {"/nowhere", "/api/v3/json/option", "/api/v3/json/other/", "/test/form"}) {
    const http_answer answer = http_exchange(port, http_get_request(path));
    EXPECT_EQ(answer.status_line, "HTTP/1.1 404 Not Found") << path;
    EXPECT_EQ(answer.body, R"({"code":404,"msg":"Not Found!"})") << path;
    EXPECT_EQ(first_headers(answer, 5), json_headers) << path;
  }
}

TEST_F(am_test, method_without_route_closes_the_connection_silently) {
  for (const std::string& request : {http_post_request("/nowhere", "text/plain", "x"),
                                    http_post_request("/test/map", "text/plain", ""),
                                    std::string("PUT /test/map HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"),
                                    std::string("DELETE /hello HTTP/1.1\r\nHost: x\r\n\r\n")}) {
    http_connection_client client(port);
    client.send(request);
    EXPECT_TRUE(client.closed_by_server()) << request;
  }
}

// A request whose body the server does not take (refused, unrouted, or answered without it on a
// connection that closes) while the client is sending it: the client gets the answer, if the
// request has one, and the connection ends in order instead of being reset.
TEST_F(am_test, a_refused_or_unrouted_request_with_a_body_is_answered_and_ends_in_order) {
  const std::string body(512 * 1024, 'b');
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  const struct {
    const char* what;
    std::string head;
    std::string status_line;  // empty: no answer
  } cases[] = {
      {"a body over the limit",
       "POST /test/form HTTP/1.1\r\nHost: x\r\nContent-Type: " + std::string(multipart_type) +
           "\r\nContent-Length: " + std::to_string(am_body_limit + 1) + "\r\n\r\n",
       "HTTP/1.1 501 Internal error."},
      {"a refused form", "POST /test/form HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nConnection: close\r\n" +
                             length + "\r\n",
       "HTTP/1.1 501 Internal error."},
      {"a GET of no route", "GET /nowhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + length + "\r\n",
       "HTTP/1.1 404 Not Found"},
      {"a POST of no route", "POST /nowhere HTTP/1.1\r\nHost: x\r\n" + length + "\r\n", ""},
  };
  for (const auto& c : cases) {
    http_connection_client client(port);
    client.send(c.head + body);
    EXPECT_TRUE(client.ended_in_order()) << c.what;
    const http_answer answer = client.receive();
    EXPECT_EQ(answer.closed, c.status_line.empty()) << c.what;
    EXPECT_EQ(answer.status_line, c.status_line) << c.what;
  }
  EXPECT_EQ(form_runs, 0);
  EXPECT_EQ(http_exchange(port, http_get_request("/hello")).body, "Hello World!");
}

TEST_F(am_test, failing_handlers_answer_internal_error_and_broadcast_it) {
  ws_client watcher(port);
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/test/botex", R"({"code":1,"error":{"info":"Machine is busy."}})"},
      {"/test/std", R"({"error":"error","info":"invalid stod argument"})"},
      {"/test/other", R"({"error":"error","info":"some error happened."})"},
  };
  for (const auto& [path, body] : cases) {
    const http_answer answer = http_exchange(port, http_get_request(path));
    EXPECT_EQ(answer.status_line, "HTTP/1.1 501 Internal error.") << path;
    EXPECT_EQ(answer.body, body) << path;
    EXPECT_EQ(first_headers(answer, 5), json_headers) << path;
    const auto published = watcher.receive();
    ASSERT_TRUE(published) << path;
    EXPECT_EQ(published->text, body);
  }
}

TEST_F(am_test, request_map_has_lower_case_headers_the_later_duplicate_and_url_and_query) {
  const http_answer answer =
      http_exchange(port, http_get_request("/test/map?a=1&b=%20", "X-Twice: first\r\nX-Twice: second\r\n"));
  EXPECT_EQ(answer.body, "Method: get\nQS: a=1&b=%20\nUrl: /test/map\nhost: 127.0.0.1\nx-twice: second\n");
  const http_answer plain = http_exchange(port, http_get_request("/test/map"));
  EXPECT_THAT(plain.body, HasSubstr("QS: \nUrl: /test/map\n"));
}

// A connection keeps what its requests are read into from one request to the next: each one is seen
// whole and alone, whether its head is larger or smaller than the one before, and a head too large
// for what the connection keeps at hand is served like any other.
TEST_F(am_test, requests_of_several_sizes_on_one_connection_are_each_seen_whole) {
  struct head_case {
    std::string extra_headers;
    std::string target;
    std::string expected_map;
  };
  const std::string long_value(8 * 1024, 'v');
  const std::vector<head_case> cases{
      {"X-Long: " + long_value + "\r\nX-Other: o\r\n", "/test/map?q=long",
       "Method: get\nQS: q=long\nUrl: /test/map\nhost: 127.0.0.1\nx-long: " + long_value + "\nx-other: o\n"},
      {"", "/test/map", "Method: get\nQS: \nUrl: /test/map\nhost: 127.0.0.1\n"},
      {"X-Short: s\r\n", "/test/map?a=1", "Method: get\nQS: a=1\nUrl: /test/map\nhost: 127.0.0.1\nx-short: s\n"},
      {"X-Long: " + long_value + "\r\n", "/test/map", "Method: get\nQS: \nUrl: /test/map\nhost: 127.0.0.1\nx-long: " + long_value + "\n"},
  };
  http_connection_client client(port);
  for (int round = 0; round < 2; ++round) {
    for (const auto& request : cases) {
      client.send(http_get_request(request.target, request.extra_headers));
      EXPECT_EQ(client.receive().body, request.expected_map) << request.target << " round " << round;
    }
    std::string form = http_post_form("/test/form", {{"a", long_value}});
    form.insert(form.find("\r\n") + 2, "X-Long: " + long_value + "\r\n");
    client.send(form);
    EXPECT_THAT(client.receive().body, HasSubstr(R"("a":")" + long_value + R"(")")) << round;
  }
}

namespace {

// Header fields of that many bytes each (with their line break), as many as asked.
std::string many_fields(std::size_t count, std::size_t size) {
  std::string fields;
  for (std::size_t i = 0; i < count; ++i) {
    std::string field = "X-" + std::to_string(i) + ": ";
    field.resize(size - 2, 'f');
    fields += field + "\r\n";
  }
  return fields;
}

// All at once (piece 0), or in pieces of that many bytes with a pause between, so that the server
// reads them one by one; what the server no longer takes is not sent.
void send_in_pieces(http_connection_client& client, const std::string& bytes, std::size_t piece) {
  try {
    if (piece == 0) return client.send(bytes);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      client.send(bytes.substr(at, piece));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  } catch (const std::runtime_error&) {
  }
}

// "Hello World!" when served, else the refusal with its information, then the connection ended in
// order.
void expect_head_answer(http_connection_client& client, const std::string& status_line, const std::string& info) {
  const http_answer answer = client.receive();
  EXPECT_EQ(answer.status_line, status_line);
  if (info.empty()) {
    EXPECT_EQ(answer.body, "Hello World!");
    return;
  }
  EXPECT_EQ(string_to_json(answer.body)["info"].asString(), info);
  EXPECT_EQ(answer.header("Connection"), "close");
  EXPECT_TRUE(client.ended_in_order()) << status_line;
}

}  // namespace

// A head over its limit is answered, not reset under the client: 414 when the request line alone is
// over it, 431 when its header fields take it over, however many they are and however the head
// comes; then the server ends the connection in order.
TEST_F(am_test, a_request_head_over_its_limit_is_answered_414_or_431_and_the_connection_ends) {
  const std::string line_over = "request line larger than 65536 bytes.";
  const std::string head_over = "request head larger than 65536 bytes.";
  const struct {
    std::string target;
    std::string extra_headers;
    std::string status_line;
    std::string info;  // empty: served
  } cases[] = {
      {"/hello?q=" + std::string(70 * 1024, 'q'), "", "HTTP/1.1 414 URI Too Long", line_over},
      {"/hello", "X-Long: " + std::string(70 * 1024, 'v') + "\r\n", "HTTP/1.1 431 Request Header Fields Too Large",
       head_over},
      {"/hello?q=" + std::string(40 * 1024, 'q'), "X-Long: " + std::string(30 * 1024, 'v') + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", head_over},
      {"/hello?q=" + std::string(16 * 1024, 'q'), "X-Long: " + std::string(16 * 1024, 'v') + "\r\n",
       "HTTP/1.1 200 OK", ""},
      {"/hello", many_fields(2000, 40), "HTTP/1.1 431 Request Header Fields Too Large", head_over},
      {"/hello", many_fields(1500, 40), "HTTP/1.1 200 OK", ""},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1000}, std::size_t{20000}}) {
      SCOPED_TRACE("sent in pieces of " + std::to_string(piece));
      http_connection_client client(port);
      send_in_pieces(client, http_get_request(c.target, c.extra_headers), piece);
      expect_head_answer(client, c.status_line, c.info);
    }
  }
  EXPECT_EQ(http_exchange(port, http_get_request("/hello")).body, "Hello World!");
}

TEST_F(am_test, request_logs_hide_credentials) {
  struct header_case {
    std::string name;
    std::string value;
    bool hidden;
  };
  const std::vector<header_case> headers{
      {"Authorization", "Basic c2VjcmV0", true},
      {"Proxy-Authorization", "Bearer tok3n", true},
      {"Cookie", "session=crumb", true},
      {"Set-Cookie", "id=biscuit", true},
      {"X-Api-Key", "k3y-value", true},
      {"X-Auth-Token", "t0ken-value", true},
      {"X-Client-Secret", "s3cret-value", true},
      {"X-Password", "pa55word", true},
      {"X-Session-Id", "sess-42", true},
      {"Pwd", "pwd-value", true},
      {"X-Passwd", "passwd-value", true},
      {"X-User-Pass", "pass-value", true},
      {"X-Compass", "north", false},
      {"X-Visible", "shown", false},
      {"Accept", "text/plain", false},
  };
  // Query names are matched decoded and in any case; a value without a secret name stays, and so
  // does one whose name holds a short secret word only inside a longer word.
  const std::string query =
      "user=bob&api_key=qk3y&Access%5FToken=qt0k&SESSION=qs3s&pass=qp4ss&password=qpwd&flag"
      "&passwd=qp4sswd&PWD=qp3d&User%5FPwd=qup3d&passenger=ann&compass=north";
  const std::string shown_query =
      "QS: user=bob&api_key=<hidden>&Access%5FToken=<hidden>&SESSION=<hidden>&pass=<hidden>&password=<hidden>&flag"
      "&passwd=<hidden>&PWD=<hidden>&User%5FPwd=<hidden>&passenger=ann&compass=north\n";
  std::string header_lines;
  for (const auto& h : headers) header_lines += h.name + ": " + h.value + "\r\n";

  log_capture log;
  // One record of the server's own answer, one of the form reader's failure.
  EXPECT_EQ(http_exchange(port, http_get_request("/nowhere?" + query, header_lines)).status_line,
            "HTTP/1.1 404 Not Found");
  EXPECT_EQ(http_exchange(port, http_post_request("/test/form?" + query, multipart_type,
                                                  multipart_body({{"fail", "1"}}), header_lines))
                .status_line,
            "HTTP/1.1 501 Internal error.");
  const std::string text = log.text();
  const auto count = [&text](const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
  };
  for (const auto& h : headers) {
    const std::string lower = [&] {
      std::string name = h.name;
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return name;
    }();
    EXPECT_EQ(count("\n" + lower + ": " + (h.hidden ? "<hidden>" : h.value) + "\n"), 2u) << h.name;
    if (h.hidden) {
      EXPECT_THAT(text, Not(HasSubstr(h.value))) << h.name;
    }
  }
  EXPECT_EQ(count(shown_query), 2u) << text;
  for (const char* secret : {"qk3y", "qt0k", "qs3s", "qp4ss", "qpwd", "qp4sswd", "qp3d", "qup3d"})
    EXPECT_THAT(text, Not(HasSubstr(secret)));
}

TEST_F(am_test, keep_alive_serves_several_requests_on_one_connection) {
  http_connection_client client(port);
  for (int round = 0; round < 3; ++round) {
    client.send(http_get_request("/hello"));
    EXPECT_EQ(client.receive().body, "Hello World!");
    client.send(http_post_form("/test/form", {{"a", "x"}}));
    EXPECT_THAT(client.receive().body, HasSubstr(R"("a":"x")"));
  }
}

// An answer far larger than what the connection takes at once goes out in pieces, whole and in
// order, and the connection serves its next request after it.
TEST_F(am_test, an_answer_larger_than_the_connection_takes_at_once_arrives_whole) {
  const std::string large(6 * 1024 * 1024, 'x');
  http_connection_client client(port);
  for (int round = 0; round < 2; ++round) {
    const std::vector<std::pair<std::string, std::string>> fields{{"a", large}, {"b", std::to_string(round)}};
    Json::Value expected;
    expected["a"] = large;
    expected["b"] = std::to_string(round);
    expected["size"] = static_cast<Json::UInt64>(multipart_body(fields).size());
    client.send(http_post_form("/test/form", fields));
    EXPECT_EQ(client.receive().body, json_to_string(expected)) << round;
    client.send(http_get_request("/hello"));
    EXPECT_EQ(client.receive().body, "Hello World!") << round;
  }
}

TEST_F(am_test, http_1_0_keeps_the_connection_only_when_asked) {
  http_connection_client kept(port);
  for (int round = 0; round < 2; ++round) {
    kept.send("GET /hello HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    const http_answer answer = kept.receive();
    EXPECT_EQ(answer.status_line, "HTTP/1.0 200 OK") << round;
    EXPECT_EQ(answer.header("Connection"), "keep-alive") << round;
    EXPECT_EQ(answer.body, "Hello World!") << round;
  }
  http_connection_client closed(port);
  closed.send("GET /hello HTTP/1.0\r\n\r\n");
  EXPECT_EQ(closed.receive().body, "Hello World!");
  EXPECT_TRUE(closed.closed_by_server());
}

TEST_F(am_test, request_heads_in_pieces_and_back_to_back_are_each_answered) {
  http_connection_client client(port);
  const std::string request = http_get_request("/hello");
  for (std::size_t at = 0; at < request.size(); at += 5) client.send(request.substr(at, 5));
  EXPECT_EQ(client.receive().body, "Hello World!");

  client.send(http_get_request("/hello") + http_post_form("/test/form", {{"a", "y"}}) + http_get_request("/nowhere"));
  EXPECT_EQ(client.receive().body, "Hello World!");
  EXPECT_THAT(client.receive().body, HasSubstr(R"("a":"y")"));
  EXPECT_EQ(client.receive().status_line, "HTTP/1.1 404 Not Found");

  // Every header reaches the request whole and once, whatever the pieces its head came in.
  const std::string mapped = http_get_request("/test/map?q=1", "X-First: one\r\nX-Second: two, three\r\n");
  const std::string expected_map = "Method: get\nQS: q=1\nUrl: /test/map\nhost: 127.0.0.1\nx-first: one\nx-second: two, three\n";
  for (const std::size_t piece : {1, 3, 7}) {
    for (std::size_t at = 0; at < mapped.size(); at += piece) {
      client.send(mapped.substr(at, piece));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(client.receive().body, expected_map) << "pieces of " << piece;
  }

  // A chunked request whose head comes in two pieces, a long header line after the framing one:
  // the head's lines are no chunk lines.
  const std::string long_value(6 * 1024, 'v');
  client.send("POST /test/form HTTP/1.1\r\nHost: x\r\nContent-Type: " + std::string(multipart_type) +
              "\r\nTransfer-Encoding: chunked\r\nX-Long: ");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string long_form = multipart_body({{"a", "after a long header"}});
  char long_size_line[32];
  std::snprintf(long_size_line, sizeof long_size_line, "%zx\r\n", long_form.size());
  client.send(long_value + "\r\n\r\n" + long_size_line + long_form + "\r\n0\r\n\r\n");
  EXPECT_THAT(client.receive().body, HasSubstr(R"("a":"after a long header")"));

  // The trailer of a chunked body adds nothing to the request's headers.
  const std::string trailed = multipart_body({{"a", "trailed"}});
  char trailed_size_line[32];
  std::snprintf(trailed_size_line, sizeof trailed_size_line, "%zx\r\n", trailed.size());
  client.send("POST /test/form_map HTTP/1.1\r\nHost: x\r\nContent-Type: " + std::string(multipart_type) +
              "\r\nTransfer-Encoding: chunked\r\n\r\n" + trailed_size_line + trailed + "\r\n0\r\nX-Trailer: t\r\n\r\n");
  EXPECT_EQ(client.receive().body, "Method: post\nQS: \nUrl: /test/form_map\ncontent-type: " + std::string(multipart_type) +
                                       "\nhost: x\ntransfer-encoding: chunked\n");

  // A chunked body and the next request in one packet.
  const std::string form = multipart_body({{"a", "chunked"}});
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", form.size());
  client.send("POST /test/form HTTP/1.1\r\nHost: x\r\nContent-Type: " + std::string(multipart_type) +
              "\r\nTransfer-Encoding: chunked\r\n\r\n" + size_line + form + "\r\n0\r\n\r\n" + http_get_request("/hello"));
  EXPECT_THAT(client.receive().body, HasSubstr(R"("a":"chunked")"));
  EXPECT_EQ(client.receive().body, "Hello World!");
}

// A request the server cannot read is answered with why before its connection ends, after
// whatever came before it on the connection has been answered: 400 for a malformed line, header,
// length or chunk, 505 for a version it does not speak, 501 for a transfer coding it cannot decode;
// a POST that no route takes stays unanswered. The server goes on.
TEST_F(am_test, malformed_requests_are_answered_before_their_connection_ends) {
  const std::string form_head = "POST /test/form HTTP/1.1\r\nHost: x\r\nContent-Type: " + std::string(multipart_type) + "\r\n";
  const std::string chunked_form_head = form_head + "Transfer-Encoding: chunked\r\n\r\n";
  const struct {
    const char* what;
    std::string request;
    std::string status_line;  // empty: closed without an answer
    std::string info;
  } cases[] = {
      {"a garbage request line", "\x01\x02 nonsense\r\n\r\n", "HTTP/1.1 400 Bad Request", "malformed request: bad method."},
      {"a request line without a target", "GET\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
      {"a request line without a version", "GET /hello\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
      {"a NUL in the request line", std::string("GET /he\0llo HTTP/1.1\r\nHost: x\r\n\r\n", 34),
       "HTTP/1.1 400 Bad Request", ""},
      {"a header line without a colon", "GET /hello HTTP/1.1\r\nHost x\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
      {"a blank in a header name", "GET /hello HTTP/1.1\r\nHost: x\r\nX Bad: v\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
      {"a length that is no number", form_head + "Content-Length: abc\r\n\r\n", "HTTP/1.1 400 Bad Request",
       "malformed request: bad Content-Length."},
      {"a negative length", form_head + "Content-Length: -1\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
      {"two lengths that differ", form_head + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n",
       "HTTP/1.1 400 Bad Request", ""},
      {"two values in one length", form_head + "Content-Length: 1, 2\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
      {"a length of 2^64", form_head + "Content-Length: 18446744073709551616\r\n\r\n", "HTTP/1.1 400 Bad Request",
       ""},
      {"a length beside chunked framing", form_head + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n",
       "HTTP/1.1 400 Bad Request", ""},
      {"chunked framing after a length", form_head + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
       "HTTP/1.1 400 Bad Request", ""},
      {"chunked twice", form_head + "Transfer-Encoding: chunked, chunked\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
      {"a chunk size that is no number", chunked_form_head + "zz\r\nab\r\n0\r\n\r\n", "HTTP/1.1 400 Bad Request",
       "malformed request: bad chunk."},
      {"a chunk without its line break", chunked_form_head + "2\r\nabcd\r\n0\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
      {"HTTP/9.9", "GET /hello HTTP/9.9\r\nHost: x\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported",
       "HTTP version 9.9 not supported; only 1.0 and 1.1 are."},
      {"HTTP/2.0", "GET /hello HTTP/2.0\r\nHost: x\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported", ""},
      {"a coding the server cannot decode", form_head + "Transfer-Encoding: gzip, chunked\r\n\r\n",
       "HTTP/1.1 501 Not Implemented", "transfer coding gzip not implemented; only chunked is."},
      {"an unknown coding alone", form_head + "Transfer-Encoding: x-zip\r\n\r\n", "HTTP/1.1 501 Not Implemented", ""},
      {"a POST of no route", http_post_request("/nowhere", "text/plain", "x"), "", ""},
  };
  for (const auto& c : cases) {
    const auto expect_refused = [&](http_connection_client& client) {
      const http_answer answer = client.receive();
      EXPECT_EQ(answer.status_line, c.status_line) << c.what;
      EXPECT_EQ(answer.closed, c.status_line.empty()) << c.what;
      if (answer.closed) return;
      EXPECT_EQ(answer.header("Connection"), "close") << c.what;
      EXPECT_EQ(answer.header("Content-Type"), "application/json") << c.what;
      if (!c.info.empty()) {
        EXPECT_EQ(string_to_json(answer.body)["info"].asString(), c.info) << c.what;
      }
      EXPECT_TRUE(client.ended_in_order()) << c.what;
    };
    http_connection_client alone(port);
    alone.send(c.request);
    expect_refused(alone);
    http_connection_client after_another(port);
    after_another.send(http_get_request("/hello") + c.request);
    EXPECT_EQ(after_another.receive().body, "Hello World!") << c.what;
    expect_refused(after_another);
  }
  EXPECT_EQ(form_runs, 0);
  EXPECT_EQ(http_exchange(port, http_get_request("/hello")).body, "Hello World!");
}

// Whether a connection stays for the next request: over HTTP/1.1 unless its first Connection
// header says "close", over HTTP/1.0 only when that header says "keep-alive"; the answer says so
// where the version alone would not. The same for a request with a body.
TEST_F(am_test, keep_alive_follows_the_version_and_the_first_connection_header) {
  const struct {
    std::string version;
    std::string headers;
    std::string connection;  // the answer's Connection header
    bool kept;
  } cases[] = {
      {"HTTP/1.1", "", "", true},
      {"HTTP/1.1", "Connection: close\r\n", "close", false},
      {"HTTP/1.1", "Connection: Keep-Alive, CLOSE\r\n", "close", false},
      {"HTTP/1.1", "Connection: keep-alive\r\nConnection: close\r\n", "", true},
      {"HTTP/1.1", "Connection: upgrade\r\n", "", true},
      {"HTTP/1.0", "", "", false},
      {"HTTP/1.0", "Connection: Keep-Alive\r\n", "keep-alive", true},
      {"HTTP/1.0", "Connection: close, keep-alive\r\n", "keep-alive", true},
      {"HTTP/1.0", "Connection: close\r\nConnection: keep-alive\r\n", "", false},
  };
  const std::string form = multipart_body({{"a", "kept"}});
  for (const auto& c : cases) {
    const std::string what = c.version + " " + c.headers;
    const std::string requests[] = {
        "GET /hello " + c.version + "\r\nHost: x\r\n" + c.headers + "\r\n",
        "POST /test/form " + c.version + "\r\nHost: x\r\nContent-Type: " + multipart_type +
            "\r\nContent-Length: " + std::to_string(form.size()) + "\r\n" + c.headers + "\r\n" + form,
    };
    for (const std::string& request : requests) {
      http_connection_client client(port);
      client.send(request);
      const http_answer first = client.receive();
      EXPECT_EQ(first.status_line, c.version + " 200 OK") << what;
      EXPECT_EQ(first.header("Connection"), c.connection) << what;
      if (!c.kept) {
        EXPECT_TRUE(client.closed_by_server()) << what;
        continue;
      }
      client.send(request);
      const http_answer second = client.receive();
      EXPECT_EQ(second.body, first.body) << what;
      EXPECT_EQ(second.header("Connection"), c.connection) << what;
    }
  }
}

TEST_F(am_test, a_head_over_the_limit_closes_that_connection_only) {
  http_connection_client client(port);
  client.send("GET /hello HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(70 * 1024, 'a'));
  EXPECT_EQ(client.receive().status_line, "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_TRUE(client.ended_in_order());
  EXPECT_EQ(http_exchange(port, http_get_request("/hello")).body, "Hello World!");
}

TEST_F(am_test, body_over_the_limit_is_refused_before_it_is_read) {
  http_connection_client client(port);
  client.send("POST /test/form HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
              "Content-Length: " + std::to_string(am_body_limit + 1) + "\r\n\r\n");
  const http_answer answer = client.receive();
  EXPECT_EQ(answer.status_line, "HTTP/1.1 501 Internal error.");
  EXPECT_THAT(answer.body, HasSubstr("request body larger than 8388608 bytes."));
  EXPECT_EQ(form_runs, 0);
  EXPECT_TRUE(client.closed_by_server());
}

TEST_F(am_test, a_body_of_exactly_the_limit_is_accepted_announced_and_chunked) {
  // The field's content grows until the body is exactly at the limit.
  const std::size_t frame = multipart_body({{"a", ""}}).size();
  const std::string body = multipart_body({{"a", std::string(am_body_limit - frame, 'x')}});
  ASSERT_EQ(body.size(), am_body_limit);
  const std::string announced = "POST /test/form HTTP/1.1\r\nHost: x\r\nContent-Type: " + std::string(multipart_type) +
                                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string chunked = "POST /test/form HTTP/1.1\r\nHost: x\r\nContent-Type: " + std::string(multipart_type) +
                        "\r\nTransfer-Encoding: chunked\r\n\r\n";
  constexpr std::size_t piece = 1024 * 1024;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", std::min(piece, body.size() - at));
    chunked += size_line + body.substr(at, piece) + "\r\n";
  }
  chunked += "0\r\n\r\n";
  for (const std::string* request : std::array<const std::string*, 2>{&announced, &chunked}) {
    const http_answer answer = http_exchange(port, *request);
    EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK");
    EXPECT_THAT(answer.body, HasSubstr("\"size\":" + std::to_string(am_body_limit)));
  }
  EXPECT_EQ(form_runs, 2);
}

TEST_F(am_test, chunked_body_over_the_limit_is_refused) {
  http_connection_client client(port);
  client.send("POST /test/form HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
              "Transfer-Encoding: chunked\r\n\r\n");
  const std::string piece(1024 * 1024, 'x');
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
  try {
    for (int i = 0; i < 9; ++i) client.send(size_line + piece + "\r\n");
  } catch (const std::runtime_error&) {
    // The server may close before the client has sent everything.
  }
  const http_answer answer = client.receive();
  EXPECT_EQ(answer.status_line, "HTTP/1.1 501 Internal error.");
  EXPECT_EQ(form_runs, 0);
}

TEST_F(am_test, expect_continue_is_answered_before_the_body_is_sent) {
  const std::string body = multipart_body({{"a", "after continue"}});
  http_connection_client client(port);
  client.send("POST /test/form HTTP/1.1\r\nHost: x\r\nContent-Type: " + std::string(multipart_type) +
              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nExpect: 100-continue\r\n\r\n");
  const http_answer go_on = client.receive();
  EXPECT_EQ(go_on.status_line, "HTTP/1.1 100 Continue");
  client.send(body);
  const http_answer answer = client.receive();
  EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK");
  EXPECT_THAT(answer.body, HasSubstr(R"("a":"after continue")"));
}

TEST_F(am_test, a_refused_form_is_answered_from_the_header_alone) {
  // Neither the body nor a "100 Continue" is needed for the refusal.
  for (const std::string expect : {"", "Expect: 100-continue\r\n"}) {
    http_connection_client client(port);
    client.send("POST /test/form HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n" + expect +
                "\r\n");
    const http_answer answer = client.receive();
    EXPECT_EQ(answer.status_line, "HTTP/1.1 501 Internal error.") << expect;
    EXPECT_EQ(answer.body, "multipart/form-data; only") << expect;
    EXPECT_EQ(first_headers(answer, 5), json_headers) << expect;
  }
  EXPECT_EQ(form_runs, 0);
}

TEST_F(am_test, body_in_several_chunks_reaches_the_form_handler_once_and_whole) {
  // One connection for all, so that what was gathered of one body never reaches the next request.
  struct chunked_case {
    std::string body;
    std::size_t pieces;
  };
  const std::vector<chunked_case> cases{
      {multipart_body({{"a", std::string(100000, 'a')}, {"b", "last"}}), 2},
      {multipart_body({{"b", "next"}}), 3},
  };
  http_connection_client client(port);
  for (const auto& [body, pieces] : cases) {
    client.send("POST /test/form HTTP/1.1\r\nHost: x\r\nContent-Type: " + std::string(multipart_type) +
                "\r\nTransfer-Encoding: chunked\r\n\r\n");
    const std::size_t piece_size = (body.size() + pieces - 1) / pieces;
    for (std::size_t at = 0; at < body.size(); at += piece_size) {
      const std::string piece = body.substr(at, piece_size);
      char size_line[32];
      std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
      client.send(size_line + piece + "\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    client.send("0\r\n\r\n");
    const http_answer answer = client.receive();
    EXPECT_THAT(answer.body, HasSubstr(R"("b":")" + mg_form_value(multipart_type, body, "b").value_or("") + R"(")"));
    EXPECT_THAT(answer.body, HasSubstr("\"size\":" + std::to_string(body.size())));
  }
  // A body that comes whole after the gathered ones is read where it lies, and alone.
  const std::string whole = multipart_body({{"b", "whole"}});
  client.send(http_post_request("/test/form", multipart_type, whole));
  const http_answer answer = client.receive();
  EXPECT_THAT(answer.body, HasSubstr(R"("a":"<absent>","b":"whole")"));
  EXPECT_THAT(answer.body, HasSubstr("\"size\":" + std::to_string(whole.size())));
  EXPECT_EQ(form_runs, 3);
}

TEST_F(am_test, aborted_body_runs_no_handler_and_the_server_goes_on) {
  {
    http_connection_client client(port);
    client.send("POST /test/form HTTP/1.1\r\nHost: x\r\nContent-Type: " + std::string(multipart_type) +
                "\r\nContent-Length: 1000\r\n\r\n--zubalboundary\r\n");
  }
  EXPECT_EQ(http_exchange(port, http_get_request("/hello")).body, "Hello World!");
  EXPECT_EQ(form_runs, 0);
}

TEST_F(am_test, form_handler_failure_answers_internal_error_and_broadcasts) {
  ws_client watcher(port);
  const http_answer answer = http_exchange(port, http_post_form("/test/form", {{"fail", "1"}}));
  EXPECT_EQ(answer.status_line, "HTTP/1.1 501 Internal error.");
  EXPECT_EQ(answer.body, R"({"code":1,"error":{"info":"form failed."}})");
  const auto published = watcher.receive();
  ASSERT_TRUE(published);
  EXPECT_EQ(published->text, answer.body);
}

TEST_F(am_test, form_reader_accepts_only_multipart_with_semicolon_or_an_empty_body) {
  struct row {
    std::string content_type;
    std::string body;
    bool accepted;
  };
  const std::string form = multipart_body({{"a", "1"}});
  const std::vector<row> rows{
      {"multipart/form-data; boundary=zubalboundary", form, true},
      {"multipart/form-data;boundary=zubalboundary", form, true},
      {"multipart/form-data", form, false},
      {"Multipart/Form-Data; boundary=zubalboundary", form, false},
      {"application/x-www-form-urlencoded", "a=1", false},
      {"", "a=1", false},
      {"text/plain", "", true},
      {"", "", true},
  };
  for (const auto& [type, body, accepted] : rows) {
    const http_answer answer = http_exchange(port, http_post_request("/test/form", type, body));
    EXPECT_EQ(answer.status_line, accepted ? "HTTP/1.1 200 OK" : "HTTP/1.1 501 Internal error.") << type;
  }
  // "00" is not the length "0".
  const http_answer doubled =
      http_exchange(port, "POST /test/form HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: 00\r\n\r\n");
  EXPECT_EQ(doubled.body, "multipart/form-data; only");
}

// ---- WebSocket ---------------------------------------------------------------------------------------

// A GET over HTTP/1.1 whose first Connection header holds "upgrade" and whose Upgrade header holds
// "websocket" goes to the WebSocket layer with its headers, which answers the handshake from the
// client's key; anything short of that is an ordinary GET.
TEST_F(am_test, only_a_whole_upgrade_request_goes_to_the_websocket_layer) {
  const std::string handshake = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  const struct {
    const char* what;
    std::string request;
    std::string status_line;
  } cases[] = {
      {"an upgrade", "GET /nowhere HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n" + handshake,
       "HTTP/1.1 101 Switching Protocols"},
      {"an upgrade among other tokens, in other cases",
       "GET /nowhere HTTP/1.1\r\nHost: x\r\nconnection: keep-alive, UPGRADE\r\nupgrade: WebSocket\r\n" + handshake,
       "HTTP/1.1 101 Switching Protocols"},
      {"another protocol", "GET /nowhere HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: h2c\r\n" + handshake,
       "HTTP/1.1 404 Not Found"},
      {"the upgrade in a later Connection header",
       "GET /nowhere HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n" +
           handshake,
       "HTTP/1.1 404 Not Found"},
      {"HTTP/1.0", "GET /nowhere HTTP/1.0\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n" + handshake,
       "HTTP/1.0 404 Not Found"},
  };
  for (const auto& c : cases) {
    http_connection_client client(port);
    client.send(c.request + "\r\n");
    const http_answer answer = client.receive();
    EXPECT_EQ(answer.status_line, c.status_line) << c.what;
    if (answer.status_line.ends_with("101 Switching Protocols"))
      EXPECT_EQ(answer.header("Sec-WebSocket-Accept"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") << c.what;
    else
      EXPECT_EQ(answer.body, R"({"code":404,"msg":"Not Found!"})") << c.what;
  }
}

TEST_F(am_test, client_messages_go_to_the_other_clients_with_their_opcode) {
  ws_client sender(port, "/any/path");
  ws_client other(port, "/");
  sender.send("hello others");
  auto received = other.receive();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->text, "hello others");
  EXPECT_FALSE(received->binary);
  sender.send(std::string("\x01\x02\x00", 3), true);
  received = other.receive();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->text, std::string("\x01\x02\x00", 3));
  EXPECT_TRUE(received->binary);
  // The sender got neither: the next thing it reads is a broadcast.
  am_broadcast("from the program");
  received = sender.receive();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->text, "from the program");
}

TEST_F(am_test, broadcasts_from_other_threads_reach_every_client_in_order) {
  ws_client first(port);
  ws_client second(port, "/", true);
  EXPECT_THAT(second.extensions(), HasSubstr("permessage-deflate"));
  std::thread([] {
    for (int i = 0; i < 20; ++i) am_broadcast_jv(Json::Value(i));
  }).join();
  for (ws_client* client : {&first, &second}) {
    for (int i = 0; i < 20; ++i) {
      const auto received = client->receive();
      ASSERT_TRUE(received);
      EXPECT_EQ(received->text, std::to_string(i));
    }
  }
}

// Three sources at once: the program's broadcasts from another thread, failing requests' error
// answers made on the server thread, and a client's messages, which the server compresses for the
// clients that negotiated it. Every client reads on a thread of its own and gets every publication
// once, and all of them in the same order.
TEST_F(am_test, clients_that_keep_up_get_every_publication_in_one_order) {
  constexpr int per_source = 300;
  const std::array<bool, 4> deflates{false, true, false, true};
  std::vector<std::unique_ptr<ws_client>> clients;
  for (const bool deflate : deflates) clients.push_back(std::make_unique<ws_client>(port, "/", deflate));
  ws_client sender(port);
  std::vector<std::vector<std::string>> received(clients.size());
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < clients.size(); ++i)
    readers.emplace_back([&, i] {
      for (int n = 0; n < 3 * per_source; ++n) {
        const auto message = clients[i]->receive();
        if (!message) return;
        received[i].push_back(message->text);
      }
    });
  std::thread broadcaster([] {
    for (int n = 0; n < per_source; ++n) am_broadcast_jv(Json::Value("program " + std::to_string(n)));
  });
  std::thread failer([&] {
    http_connection_client client(port);
    for (int n = 0; n < per_source; ++n) {
      client.send(http_get_request("/test/numbered?" + std::to_string(n)));
      client.receive();
    }
  });
  for (int n = 0; n < per_source; ++n) sender.send("client " + std::to_string(n));
  broadcaster.join();
  failer.join();
  for (auto& reader : readers) reader.join();

  const auto numbered = [](const std::string& text) -> std::pair<std::string, int> {
    for (const std::string source : {"\"program ", R"({"error":"error","info":")", "client "}) {
      if (!text.starts_with(source)) continue;
      return {source, std::stoi(text.substr(source.size()))};
    }
    return {text, -1};
  };
  for (std::size_t i = 0; i < clients.size(); ++i) {
    ASSERT_EQ(received[i].size(), 3u * per_source) << "client " << i;
    std::map<std::string, int> next;
    for (const std::string& text : received[i]) {
      const auto [source, number] = numbered(text);
      ASSERT_EQ(number, next[source]++) << "client " << i << ": " << text;
    }
    EXPECT_EQ(received[i], received.front()) << "client " << i;
  }
}

// A broadcast reaches a client whole whatever its payload's length takes of the frame: 7 bits, 7 bits
// and 16, 7 bits and 64, at each edge.
TEST_F(am_test, broadcasts_at_the_edges_of_each_length_form_arrive_intact) {
  ws_client client(port);
  for (const std::size_t size : {125, 126, 127, 65535, 65536, 65537}) {
    std::string payload(size, ' ');
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>('a' + (i * 7 + size) % 26);
    am_broadcast(payload);
    const auto received = client.receive();
    ASSERT_TRUE(received) << size;
    EXPECT_EQ(received->text.size(), size);
    EXPECT_TRUE(received->text == payload) << size;
  }
}

namespace {

// One WebSocket client on a plain socket, which sees the bytes as they come: the handshake's
// answer, then the server's frames, unmasked and whole.
class raw_ws_client {
public:
  explicit raw_ws_client(std::uint16_t port) : m_connection(port) {
    m_connection.send(
        "GET / HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  }
  // The handshake's status line; what follows it stays for the frames.
  std::string status_line() { return m_connection.receive().status_line; }
  // The payloads of the text frames until the one given, in order; a frame that is not a whole text
  // frame ends the list with "<bad frame>".
  std::vector<std::string> texts_until(const std::string& last) {
    std::vector<std::string> texts;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (const auto frame = next_frame()) {
        texts.push_back(*frame);
        if (*frame == last || *frame == "<bad frame>") break;
        continue;
      }
      const std::string more = m_connection.take_bytes(std::chrono::milliseconds(100));
      if (more.empty()) break;
      m_pending += more;
    }
    return texts;
  }

private:
  std::optional<std::string> next_frame() {
    if (m_pending.size() < 2) return std::nullopt;
    const auto byte = [this](std::size_t at) { return static_cast<unsigned char>(m_pending[at]); };
    if (byte(0) != 0x81 || (byte(1) & 0x80) != 0) return "<bad frame>";
    std::size_t length = byte(1) & 0x7f;
    std::size_t at = 2;
    const std::size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (m_pending.size() < at + extended) return std::nullopt;
    if (extended) length = 0;
    for (std::size_t i = 0; i < extended; ++i) length = length << 8 | byte(at++);
    if (m_pending.size() < at + length) return std::nullopt;
    std::string payload = m_pending.substr(at, length);
    m_pending.erase(0, at + length);
    return payload;
  }

  http_connection_client m_connection;
  std::string m_pending;
};

}  // namespace

// The program broadcasts from another thread while clients shake hands: each gets its 101 first, and
// after it only whole frames, in the order broadcast, none lost from its first on.
TEST_F(am_test, broadcasts_during_handshakes_follow_each_answer_whole_and_in_order) {
  std::atomic<bool> shaking{true};
  std::thread broadcaster([&shaking] {
    for (int n = 0; shaking && n < 100000; ++n) {
      am_broadcast(std::to_string(n));
      if (n % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<std::unique_ptr<raw_ws_client>> clients(20);
  std::vector<std::string> status_lines(clients.size());
  std::vector<std::thread> shakers;
  for (std::size_t i = 0; i < clients.size(); ++i)
    shakers.emplace_back([&, i] {
      clients[i] = std::make_unique<raw_ws_client>(port);
      status_lines[i] = clients[i]->status_line();
    });
  for (auto& shaker : shakers) shaker.join();
  shaking = false;
  broadcaster.join();
  am_broadcast("end");
  for (std::size_t i = 0; i < clients.size(); ++i) {
    ASSERT_EQ(status_lines[i], "HTTP/1.1 101 Switching Protocols") << "client " << i;
    const std::vector<std::string> texts = clients[i]->texts_until("end");
    ASSERT_FALSE(texts.empty()) << "client " << i;
    EXPECT_EQ(texts.back(), "end") << "client " << i;
    for (std::size_t t = 1; t + 1 < texts.size(); ++t)
      ASSERT_EQ(std::stoi(texts[t]), std::stoi(texts[t - 1]) + 1) << "client " << i << ", frame " << t;
  }
}

namespace {

std::string numbered_message(int n) { return std::to_string(n) + " " + std::string(16 * 1024, 'p'); }

// Broadcasts numbered messages of 16 KiB in batches, each under the per-client bound, the next batch
// once the reader has had the last: the reader keeps up, the clients that do not read fill their
// kernel buffers, then their queues. Until the log holds the text, at most 100 MiB.
struct flood {
  int sent = 0;
  bool all_read = true;
};
flood broadcast_until_logged(const log_capture& log, ws_client& reader, const std::string& text, int batch) {
  flood result;
  while (result.sent < 6400 && result.all_read && log.count(text) == 0) {
    for (int i = 0; i < batch; ++i) am_broadcast(numbered_message(result.sent++));
    for (int n = result.sent - batch; n < result.sent && result.all_read; ++n) {
      const auto received = reader.receive();
      result.all_read = received && received->text == numbered_message(n);
    }
  }
  return result;
}

std::string client_name(const ws_client& client) { return "WebSocket client 127.0.0.1:" + std::to_string(client.local_port()); }

}  // namespace

// A client that stops reading while the others read on: once 1 MiB waits for it, it is closed with
// code 1008 and a warning that names it. What it got is all it was sent, in order, up to the closing
// frame; the others miss nothing.
TEST_F(am_test, a_client_that_stops_reading_is_closed_with_1008_and_the_others_go_on) {
  log_capture log;
  ws_client stalled(port);
  ws_client reader(port);
  const std::string warning = client_name(stalled) + " closed with code 1008";
  const flood flooded = broadcast_until_logged(log, reader, warning, 32);
  ASSERT_TRUE(flooded.all_read);
  EXPECT_EQ(log.count(warning), 1u);
  EXPECT_THAT(log.text(), HasSubstr("<warning>"));
  am_broadcast("after the close");
  const auto after = reader.receive();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->text, "after the close");

  int got = 0;
  while (got <= flooded.sent) {
    const auto received = stalled.receive();
    if (!received) break;
    ASSERT_EQ(received->text, numbered_message(got)) << "message " << got;
    ++got;
  }
  EXPECT_LT(got, flooded.sent);
  EXPECT_EQ(stalled.close_code(), 1008u);
}

class am_ws_budget_test : public am_test {
protected:
  void SetUp() override {
    config.ws_queue_budget = 2 * 1024 * 1024;
    am_test::SetUp();
  }
};

class am_ws_idle_test : public am_test {
protected:
  void SetUp() override {
    config.ws_idle_timeout = std::chrono::milliseconds(1000);
    am_test::SetUp();
  }
};

// Many clients that stop reading, each with less than its own bound waiting: once what waits for
// them together passes the budget, the one with the most waiting is closed with 1008 and named; the
// reader misses nothing.
TEST_F(am_ws_budget_test, slow_clients_together_are_bounded_by_closing_the_one_with_the_most_waiting) {
  log_capture log;
  std::vector<std::unique_ptr<ws_client>> stalled;
  for (int i = 0; i < 8; ++i) stalled.push_back(std::make_unique<ws_client>(port));
  ws_client reader(port);
  // Batches small enough that what waits for the reader, or for anyone before the kernel buffers
  // are full, is far from the budget.
  const flood flooded = broadcast_until_logged(log, reader, "for all clients together (their bound is 2097152)", 4);
  ASSERT_TRUE(flooded.all_read);
  EXPECT_EQ(log.count("bytes wait for it (the bound is 1048576)"), 0u) << "no client reached its own bound";
  std::size_t named = 0;
  for (const auto& client : stalled) {
    if (log.count(client_name(*client) + " closed with code 1008: ") == 0) continue;
    ++named;
    EXPECT_TRUE(client->closed_by_server()) << client_name(*client);
    EXPECT_EQ(client->close_code(), 1008u) << client_name(*client);
  }
  EXPECT_GE(named, 1u);
  am_broadcast("after the close");
  const auto after = reader.receive();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->text, "after the close");
}

// A client that sends nothing, not even the answer to a ping, is closed at the idle time with a
// frame and a warning that names it; a client whose reads answer the pings stays.
TEST_F(am_ws_idle_test, a_silent_client_is_closed_with_a_frame_and_a_warning_that_names_it) {
  log_capture log;
  ws_client silent(port);
  ws_client answering(port);
  const std::string warning = client_name(silent) +
                              " closed with code 1008: it sent nothing, not even the answer to a ping, for 1000 ms.";
  // The answering client reads all along, and so answers the pings, until the silent one is closed.
  std::thread announcer([&] {
    for (int i = 0; i < 1000 && log.count(warning) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    am_broadcast("still here");
  });
  const auto received = answering.receive(std::chrono::seconds(15));
  announcer.join();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->text, "still here");
  EXPECT_EQ(log.count(warning), 1u);
  EXPECT_THAT(log.text(), HasSubstr("<warning>"));
  EXPECT_TRUE(silent.closed_by_server());
  EXPECT_EQ(silent.close_code(), 1008u);
  EXPECT_EQ(log.count(client_name(answering) + " closed"), 0u);
}

TEST_F(am_test, contact_signals_are_published) {
  ws_client client(port);
  am_register_signals();
  sig_device_conf_begin();
  sig_device_conf_end();
  sig_device_contact();
  for (const char* action : {"contact_begin", "contact_end", "contact"}) {
    const auto received = client.receive();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->text, std::string(R"({"action":")") + action + "\"}");
  }
}

TEST_F(am_test, closedown_closes_the_listen_socket_and_that_client_only) {
  ws_client stayer(port);
  ws_client leaver(port);
  stayer.send("Closedown");
  EXPECT_EQ(leaver.receive()->text, "Closedown");
  leaver.send("closedown");
  EXPECT_TRUE(leaver.closed_by_server());
  // Nobody is told, and no new connection is taken; the other client is still served.
  am_broadcast("still here");
  EXPECT_EQ(stayer.receive()->text, "still here");
  EXPECT_THROW(http_connection_client{port}, std::runtime_error);
  am_stop_http_server();
  am_stop_http_server();
}

TEST_F(am_test, message_over_the_size_limit_closes_that_client) {
  std::optional<ws_client> big(std::in_place, port);
  ws_client other(port);
  big->send(std::string(16385, 'x'));
  EXPECT_TRUE(big->closed_by_server());
  big.emplace(port);
  big->send(std::string(16384, 'y'));
  const auto received = other.receive();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->text.size(), 16384u);
}

TEST(am_life, broadcast_and_stop_without_server_do_nothing) {
  am_broadcast("nobody listens");
  am_broadcast_jv(Json::Value("nobody"));
  am_stop_http_server();
  SUCCEED();
}

class am_life_test : public model_env_test {};

TEST_F(am_life_test, a_taken_port_ends_the_server_thread_without_serving) {
  boost::asio::io_context loop;
  boost::asio::ip::tcp::acceptor holder(loop, {boost::asio::ip::address_v4::loopback(), 0});
  const std::uint16_t taken = holder.local_endpoint().port();
  log_capture log;
  am_start_http_server(am_server_config{"127.0.0.1", taken});
  EXPECT_EQ(am_wait_listening(std::chrono::seconds(10)), 0);
  am_stop_http_server();
  EXPECT_THAT(log.text(), HasSubstr("am server detached;"));
  EXPECT_THAT(log.text(), Not(HasSubstr("Serving ")));
  // Named at warning level, so that a program without its API says why.
  EXPECT_THAT(log.text(), HasSubstr("<warning> - \"am_server.cpp\":"));
  EXPECT_THAT(log.text(), HasSubstr("API server cannot listen on 127.0.0.1 port " + std::to_string(taken) + ": "));
  am_broadcast("after the end");
}

TEST(am_query_value_test, the_first_parameter_of_the_decoded_name_gives_its_decoded_value) {
  const struct {
    const char* query;
    const char* name;
    const char* value;
  } cases[] = {
      {"name=a%26b+c", "name", "a&b c"},
      {"name=%zz&x=1", "name", "%zz"},
      {"name=100%", "name", "100%"},
      {"x=1&name=first&name=second", "name", "first"},
      {"name=&name=second", "name", ""},
      {"name&name=second", "name", ""},
      {"na%6De=coded", "name", "coded"},
      {"names=1&name2=2", "name", ""},
      {"", "name", ""},
      {"a=b=c", "a", "b=c"},
  };
  for (const auto& c : cases) EXPECT_EQ(am_query_value(c.query, c.name), c.value) << c.query;
}
