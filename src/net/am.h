// The API server: HTTP and WebSocket on one port (8081 in the program), with the route map that
// joins the route tables of the API families.
//
// am_start_http_server builds the route map on the calling thread, from the families its config
// names or else from those the boot's wiring installed, then starts the server thread, which owns
// its own event loop, the listen socket and every connection. Every route handler, every body
// callback and every WebSocket handler runs on that thread, one at a time. Other threads reach the
// server only through am_broadcast / am_broadcast_jv, am_later_answer::give, am_post_to_server_loop
// and am_stop_http_server, whose work is handed to the server loop in the order it was asked for
// (and dropped when no loop runs).
// am_stop_http_server closes the listen socket and the open connections and joins the server
// thread, waiting a bounded time.
//
// Every WebSocket client, on any path, is subscribed to the topic "broadcast"; what a client sends
// goes to every other client, and "closedown" from a loopback client closes the listen socket and
// that client (from any other address it is passed on like any other text). A client gets what is
// published in the order it was published, all of it, or is closed with code 1008 and named in a
// warning record once 1 MiB waits for it (am_ws.h).
//
// No client can take the server down or exhaust the machine: a request head must be complete within
// its deadline and its body within another, chunk lines and trailers are capped, the bodies that
// all connections hold together are bounded, and a shortage of file descriptors closes the
// connections that have waited longest for a request head, then pauses accepting instead of
// spinning. What a client's bytes make go wrong ends that connection only. A connection closed
// with a body still coming (a refused or unrouted request) first reads and drops up to 1 MiB of
// it, so that the client, still sending, gets the answer instead of a reset.
//
// am.cpp holds the handles, the request map and the answers; am_server.cpp the route map, the
// server thread with its life, and broadcast. Inside net, each HTTP connection is served by a
// session of am_http.h and each WebSocket client by one of am_ws.h, which see their server through
// am_session.h.
#pragma once

#include <json/value.h>

#include <boost/signals2/signal.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ---- request and response handles ------------------------------------------------------------------

// The head of one HTTP request. Valid while the route handler that received it runs and, when the
// handler installs a body callback (am_response::on_data), until that callback's last call.
class am_request {
public:
  am_request() = default;
  // The method and the header names are lowered (am_lower_case).
  am_request(std::string_view method, std::string_view target,
             std::span<const std::pair<std::string, std::string>> headers);

  // For the server: begins the next request of a connection in the same storage, so that a request
  // costs no allocation once the connection has served one of its size.
  void start(std::string_view method, std::string_view target);
  void add_header(std::string_view name, std::string_view value);
  // The same for a name already in lower case, which is taken as it is.
  void add_lower_case_header(std::string_view lower_name, std::string_view value);

  // Lower case, as "get" or "post".
  std::string_view method() const { return text(m_method); }
  // The target as received.
  std::string_view target() const { return text(m_target); }
  // The target up to the first "?".
  std::string_view url() const;
  // The target after the first "?", undecoded; empty without "?".
  std::string_view query() const;
  // The value of the first header of that lower-case name, empty when there is none.
  std::string_view header(std::string_view lower_name) const;
  // Every header in the order received, names in lower case.
  std::vector<std::pair<std::string_view, std::string_view>> headers() const;

private:
  // Where a text lies in m_text, which may move as it grows.
  struct stretch {
    std::size_t at = 0;
    std::size_t size = 0;
  };
  struct field {
    stretch name;
    stretch value;
  };
  stretch append(std::string_view part, bool lower);
  std::string_view text(stretch where) const { return std::string_view(m_text).substr(where.at, where.size); }

  std::string m_text;
  stretch m_method;
  stretch m_target;
  std::vector<field> m_fields;
};

class am_later_answer;

// What takes a whole request body once it is in: the request's content type, the body and the
// request.
using am_body_handler_t =
    std::function<void(std::string_view content_type, std::string_view body, const am_request& request)>;

// The answer of one HTTP request. A route handler either ends it before it returns, installs a
// body callback (on_data), which the server then calls with every chunk of the body, the last
// one flagged (a request without body gives one empty last chunk), and the callback ends it then;
// or it leaves the answer to another thread (am_answer_later). The answer goes out once the
// request's body has been read. The object lives as long as its connection, so a callback may
// keep a pointer to it; the body callback is released after its last chunk or when the connection
// goes (after the abort callback has run).
class am_response {
public:
  using data_callback = std::function<void(std::string_view chunk, bool last)>;
  using abort_callback = std::function<void()>;

  // A status line such as "501 Internal error."; "200 OK" when none is written.
  void write_status(std::string_view status);
  void write_header(std::string_view name, std::string_view value);
  // Headers already in the form header_lines keeps them.
  void write_header_lines(std::string_view lines);
  void end(std::string_view body);
  void on_data(data_callback callback);
  void on_aborted(abort_callback callback);

  bool ended() const { return m_ended; }
  unsigned status_code() const { return m_status_code; }
  const std::string& status_reason() const { return m_status_reason; }
  // The headers written so far, each as "<name>: <value>\r\n".
  const std::string& header_lines() const { return m_header_lines; }
  const std::string& body() const { return m_body; }

  // For the server: starts a new answer on the same connection; releases the callbacks, and drops
  // a later answer still to come.
  void reset();
  bool wants_body() const { return static_cast<bool>(m_data); }
  // For the server: whether the answer is left to another thread and has not come yet, and what
  // to call once it has come (the server's wake-up of the waiting connection).
  bool answer_pending() const;
  void on_later_answer(std::function<void()> arrived);
  // For the server: the body callback and the abort callback, released when taken.
  data_callback& data() { return m_data; }
  abort_callback take_abort_callback() { return std::exchange(m_abort, {}); }

  // For a body callback that gathers the whole body before it hands it on (the form reader): the
  // handler it hands it to and the bytes gathered so far, kept with the response so that the
  // callback holds no state of its own and the storage keeps its capacity from one request to the
  // next. Both are emptied by reset.
  am_body_handler_t& body_handler() { return m_body_handler; }
  std::string& gathered_body() { return m_gathered_body; }

private:
  unsigned m_status_code = 200;
  std::string m_status_reason = "OK";
  std::string m_header_lines;
  std::string m_body;
  bool m_ended = false;
  data_callback m_data;
  abort_callback m_abort;
  am_body_handler_t m_body_handler;
  std::string m_gathered_body;

  friend class am_later_answer;
  friend am_later_answer am_answer_later(am_response* response);
  // Touched on the server thread only.
  struct later_state {
    am_response* response = nullptr;
    bool given = false;
    std::function<void()> arrived;
  };
  std::shared_ptr<later_state> m_later;
};

// The answer of a request that its route handler leaves to another thread (the end of a job, for
// instance). The handle is made on the server thread while the handler runs; any thread may then
// give the answer once. It is handed to the server loop, which writes it into the response and
// sends it, unless the connection has gone meanwhile (the client closed it, the server stopped):
// then it is dropped. The server serves other connections and requests while the answer is due,
// and the connection waits for it without its idle limit.
class am_later_answer {
public:
  // `write` ends the response on the server loop (am_reply_json, am_reply_error). Any thread; a
  // second answer is dropped.
  void give(std::function<void(am_response*)> write) const;

private:
  friend am_later_answer am_answer_later(am_response* response);
  explicit am_later_answer(std::weak_ptr<am_response::later_state> state) : m_state(std::move(state)) {}
  std::weak_ptr<am_response::later_state> m_state;
};

// Called by a route handler on the server thread, which then returns without ending the response.
am_later_answer am_answer_later(am_response* response);

// Runs the work on the server loop after the handlers that are ready now, from any thread and from
// the loop itself (a handler's work that should see what the rest of this turn of the loop does);
// dropped when no loop runs.
void am_post_to_server_loop(std::function<void()> work);

// ---- routes ----------------------------------------------------------------------------------------

using api_handler_t = std::function<void(am_response*, am_request*)>;

struct api_route_t {
  std::string path;  // inside its family; always begins with "/"
  std::optional<api_handler_t> get;
  std::optional<api_handler_t> post;
  // A GET route that takes every full path beginning with its own that no whole-path route takes;
  // of several, the longest wins (the embedded pages and their libraries).
  bool prefix = false;
};

// One API family: its base path ("/api/v3/json/<family>") and its table, built anew on every call.
struct api_route_family {
  std::string_view base;
  std::vector<api_route_t> (*table)();
};
using api_route_source = std::function<std::span<const api_route_family>()>;

// The families the server serves, in the order the map takes them (a later family wins a shared full
// path). Installed once by the boot's wiring, before the server starts; none are served without it.
void am_set_route_source(api_route_source source);

// Full path to route, in byte order: the routes of the server started last. Built anew by
// am_start_http_server, family by family, before the server thread starts; read it on the server
// thread, or on the starting thread between a start and the next.
const std::map<std::string, api_route_t>& am_route_map();

// ---- request map and answers -----------------------------------------------------------------------

// Every header under its lower-case name (a repeated name keeps its later value) plus "Method",
// "Url" and "QS".
using request_map_t = std::map<std::string, std::string>;

request_map_t am_request_map(const am_request* request);
// The letters A to Z in lower case and every other byte as it is, as header names and methods are
// compared. Any thread.
constexpr char am_lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string am_lower_case(std::string_view text);
// A query or form text decoded as a form decodes it: "+" a blank, "%xx" that byte; a "%" not
// followed by two hex digits stays as it is. Any thread.
std::string am_form_decoded(std::string_view text);
// The value of the first parameter of the query text whose decoded name is `name`, decoded
// (am_form_decoded); empty when there is none or its value is empty. Any thread.
std::string am_query_value(std::string_view query, std::string_view name);
// One line "<key>: <value>" per entry in key order. Credentials never reach the log: the value of
// a header whose name is a credential's (is_secret_name of base/secrets.h) is written as
// "<hidden>", and so is the value of a query parameter of such a name in "QS"; in every other
// value, the "Url" of an absolute target included, a URI's password ("scheme://user:password@")
// is "<hidden>".
std::ostream& am_dump_request(std::ostream& out, const request_map_t& map);
// The log text of an exchange: a line break, the request map, a line break, the answer and two
// line breaks.
std::string am_exchange_text(const request_map_t& map, std::string_view answer);
// Writes the five JSON answer headers in their order and ends the response with the text.
void am_reply_json(am_response* response, std::string_view text);
// Status "404 Not Found" with {"code":404,"msg":"Not Found!"} as JSON; the exchange is logged.
void am_reply_not_found(am_response* response, const am_request* request);

// The error value of the exception being handled (call inside a catch block):
// botex -> {"code", "error"}; std::exception -> {"error": "error", "info": what()};
// anything else -> {"error": "error", "info": "some error happened."}.
Json::Value error_answer_of_current_exception();
// Answers status "501 Internal error." with the error value and publishes it on "broadcast".
void am_reply_error(am_response* response, const Json::Value& error);

inline constexpr std::string_view am_internal_error_status = "501 Internal error.";
// Larger request bodies are refused before they are read.
inline constexpr std::size_t am_body_limit = 8 * 1024 * 1024;

// ---- server life -----------------------------------------------------------------------------------

inline constexpr std::uint16_t am_default_port = 8081;

struct am_server_config {
  std::string address = "0.0.0.0";
  std::uint16_t port = am_default_port;  // 0: any free port (tests)
  // The families to serve instead of the installed source's (tests); read only while the start
  // builds the route map.
  std::optional<std::span<const api_route_family>> routes = std::nullopt;
  // A request head must be complete this long after the connection was accepted (its first
  // request) or after its first byte (a later request on a kept connection); else the connection
  // is answered 408 (once some of the head has come) and closed, so that a client trickling its
  // head cannot hold a connection for ever.
  std::chrono::milliseconds head_deadline = std::chrono::seconds(10);
  // A request's body must be complete this long after its head; else the connection is answered
  // 408 and closed, so that a client trickling its body cannot hold a connection for ever. The same
  // bound ends the reading and dropping of a body left unread before a connection closes.
  std::chrono::milliseconds body_deadline = std::chrono::seconds(60);
  // The body bytes that all connections together may hold at once; a body that does not fit in
  // what is left is refused as a body over am_body_limit is.
  std::size_t body_budget = 64 * 1024 * 1024;
  // A WebSocket client that sends nothing for this long is pinged at half of it and closed at its
  // end.
  std::chrono::milliseconds ws_idle_timeout = std::chrono::seconds(16);
  // The bytes that may wait for all WebSocket clients together; past it the client with the most
  // waiting is closed with code 1008. Each client may have 1 MiB waiting, and there may be a
  // thousand clients, so without it slow clients together could take a gigabyte from the machine;
  // 64 MiB still lets 64 clients lag as far as one may, while clients that keep up hold next to
  // nothing. The same figure bounds the bodies (body_budget).
  std::size_t ws_queue_budget = 64 * 1024 * 1024;
};

// Builds the route map, then starts the server thread and returns before it has set anything up.
// A start while a server thread runs is refused with a warning record. A port that cannot be
// listened on is a warning record that names it; the server thread then ends.
void am_start_http_server();
void am_start_http_server(const am_server_config& config);
// Closes the listen socket and every connection, then joins the server thread, waiting at most
// the bound; a loop that does not end in time is stopped. Harmless when no server runs.
void am_stop_http_server();
// Waits until the server thread has tried to listen; the bound port, or 0 when listening failed
// or the wait ran out.
std::uint16_t am_wait_listening(std::chrono::milliseconds bound);

// Connects the contact broadcasts to the programmer-configuration signals; every call adds three
// more connections.
void am_register_signals();

// Publishes the text on topic "broadcast" to every WebSocket client; from any thread. Nothing
// happens while no server is serving.
void am_broadcast(const std::string& text);
void am_broadcast_jv(const Json::Value& value);

// Raised on the server thread when an exception ends the server's set-up, or escapes a handler of
// its loop (the loop then goes on): a kind and a message; the same is logged at error level.
extern boost::signals2::signal<void(std::pair<std::string, std::string>)> am_exception_signal;
