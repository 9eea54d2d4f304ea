// The API server itself: the route map it builds at its start, the server object that listens and
// owns the sessions, the server thread's life and broadcast; declared in am.h, which says who calls
// what on which thread. The sessions serve the connections (am_http.h, am_ws.h).
#include <utility>  // before asio: its awaitable header uses std::exchange without including it

#include "base/botex.h"
#include "base/debug.h"
#include "base/json_utils.h"
#include "base/signals.h"
#include "net/am.h"
#include "net/am_http.h"
#include "net/am_session.h"
#include "net/am_ws.h"
#include "net/am_ws_wire.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

boost::signals2::signal<void(std::pair<std::string, std::string>)> am_exception_signal;

// ---- route map ---------------------------------------------------------------------------------------

namespace {
api_route_source route_source;

// Written only by am_start_http_server, while no server thread runs.
std::map<std::string, api_route_t> route_map;

// The map anew from the families given to the start, else from the installed source.
void build_route_map(const std::optional<std::span<const api_route_family>>& given) {
  route_map.clear();
  const std::span<const api_route_family> families =
      given ? *given : route_source ? route_source() : std::span<const api_route_family>{};
  for (const auto& family : families) {
    for (auto& route : family.table()) {
      auto& entry = route_map[std::string(family.base) + route.path];
      entry = std::move(route);
    }
  }
}
}  // namespace

void am_set_route_source(api_route_source source) { route_source = std::move(source); }

const std::map<std::string, api_route_t>& am_route_map() { return route_map; }

// ---- the server --------------------------------------------------------------------------------------

namespace am_internal {
namespace {

// Accepting fails like this when the process or the system is out of descriptors or buffers;
// retrying at once would only fail again, so accepting pauses a little each time (as after a
// session that could not be made, and while the connections are at their limit), and one record
// a second at most says how often it happened. Before it pauses for a shortage of descriptors it
// closes the connection that has waited longest for a request head, if there is one, and tries
// again at once: idle connections, or heads trickling in, must not keep a fresh request waiting
// in the backlog until their deadlines.
constexpr std::array<boost::system::errc::errc_t, 4> accept_shortages{
    boost::system::errc::too_many_files_open, boost::system::errc::too_many_files_open_in_system,
    boost::system::errc::no_buffer_space, boost::system::errc::not_enough_memory};
constexpr auto accept_pause = std::chrono::milliseconds(50);
constexpr auto shortage_record_interval = std::chrono::seconds(1);
// Descriptors the API leaves to the rest of the program (its databases and their journals, the
// log, the peers' HTTP clients, serial ports and cameras): connections beyond the descriptor
// limit less these wait in the listen backlog, instead of taking from the machine what it needs.
// The optimised program holds 26 to 30 descriptors once it is ready and 41 to 54 at the peak of a
// run without windows, 58 to 66 and 70 to 86 with them, depending on the model; real cameras, a
// settings backup and scripts take more, so the reserve is more than twice the largest peak.
constexpr std::size_t descriptor_reserve = 192;
constexpr std::size_t fewest_connections = 8;

std::size_t connection_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<std::size_t>::max();
  const auto descriptors = static_cast<std::size_t>(limit.rlim_cur);
  return std::max(descriptors > descriptor_reserve ? descriptors - descriptor_reserve : 0, fewest_connections);
}

// Whole paths and their handlers, in a table made once when the server starts: open addressing on
// a hash of the path's length and last bytes, so that finding the route of a request costs a few
// loads and one comparison of the path instead of a hash over all of it.
class route_table {
public:
  void add(const std::string& path, const api_handler_t& handler) { m_routes.emplace_back(path, handler); }
  // Lays the slots out for the routes added; before the first find.
  void seal() {
    std::size_t slots = 16;
    while (slots < 2 * m_routes.size()) slots *= 2;
    m_slots.assign(slots, 0);
    m_mask = slots - 1;
    for (std::size_t route = 0; route < m_routes.size(); ++route) {
      std::size_t slot = hash(m_routes[route].first) & m_mask;
      while (m_slots[slot] != 0) slot = (slot + 1) & m_mask;
      m_slots[slot] = route + 1;
    }
  }
  // Null when no route has that path.
  const api_handler_t* find(std::string_view path) const {
    for (std::size_t slot = hash(path) & m_mask; m_slots[slot] != 0; slot = (slot + 1) & m_mask) {
      const auto& [route_path, handler] = m_routes[m_slots[slot] - 1];
      if (route_path == path) return &handler;
    }
    return nullptr;
  }

private:
  // The routes of a family share their first bytes; their names tell them apart at the end.
  static std::size_t hash(std::string_view path) {
    std::uint64_t last = 0;
    std::uint64_t before = 0;
    if (path.size() >= 2 * sizeof last) {
      std::memcpy(&last, path.data() + path.size() - sizeof last, sizeof last);
      std::memcpy(&before, path.data() + path.size() - 2 * sizeof last, sizeof before);
    } else {
      for (const char c : path) last = last * 131 + static_cast<unsigned char>(c);
    }
    const std::uint64_t mixed = (last * 0x9e3779b97f4a7c15u) ^ (before * 0xc2b2ae3d27d4eb4fu) ^ path.size();
    return static_cast<std::size_t>(mixed ^ (mixed >> 29));
  }

  std::vector<std::pair<std::string, api_handler_t>> m_routes;
  // Each slot holds a route's place in m_routes plus one, or 0 when free; never full.
  std::vector<std::size_t> m_slots{0};
  std::size_t m_mask = 0;
};

bool is_accept_shortage(const boost::system::error_code& ec) {
  for (const auto shortage : accept_shortages)
    if (ec == shortage) return true;
  return false;
}

// Owns the listen socket, the routes it serves and every session; touched only on the server
// thread.
class server final : public session_owner {
public:
  // Takes its own copy of every handler of the route map.
  server(asio::io_context& loop, const am_server_config& config, body_budget& bodies);

  // Binds and listens, then accepts on the loop; the bound port, or 0 when that failed.
  std::uint16_t listen(const am_server_config& config);
  // Closes the listen socket and every session without further ado, so the loop runs out.
  void close_everything();

  asio::io_context& loop() override { return m_loop; }
  std::chrono::milliseconds head_deadline() const override { return m_head_deadline; }
  std::chrono::milliseconds body_deadline() const override { return m_body_deadline; }
  std::chrono::milliseconds ws_idle_timeout() const override { return m_ws_idle_timeout; }
  body_budget& bodies() override { return m_bodies; }
  const api_handler_t* get_route(std::string_view path) const override {
    if (const api_handler_t* whole = m_get_routes.find(path)) return whole;
    return find_prefix(path);
  }
  const api_handler_t* post_route(std::string_view path) const override { return m_post_routes.find(path); }
  void remove(const std::shared_ptr<http_session>& session) override { m_sessions.erase(session); }
  void subscribe(const std::shared_ptr<ws_session>& client) override { m_clients.insert(client); }
  void unsubscribe(const std::shared_ptr<ws_session>& client) override { m_clients.erase(client); }
  void publish(const std::string& message, bool text, const ws_session* sender) override;
  // The program's text to every client, without compression.
  void broadcast(const std::string& text);
  void close_listen_socket() override;

private:
  // The longest prefix route that the path begins with, null when none.
  const api_handler_t* find_prefix(std::string_view path) const {
    for (const auto& [prefix, handler] : m_prefix_routes)
      if (path.starts_with(prefix)) return &handler;
    return nullptr;
  }
  loop_task<void> accept_loop();
  // Hands an accepted connection to a new session; false, with a record, when none could be made.
  bool start_session(loop_socket socket);
  // True, and noted, while the connections use all that the descriptor limit leaves to the API.
  bool at_connection_limit();
  // Counts a pause of accepting; one record a second at most.
  void note_accept_shortage(std::string_view reason);
  // Closes the connection that has waited longest for a request head; false when none waits.
  bool close_longest_waiting();
  // After a shortage: at once when a connection was closed to make room, else after the pause.
  loop_task<void> wait_for_room();
  loop_task<void> pause_accepting();
  // While what waits for all WebSocket clients together passes its budget, the client with the
  // most waiting is closed.
  void bound_ws_queues();

  asio::io_context& m_loop;
  const std::chrono::milliseconds m_head_deadline;
  const std::chrono::milliseconds m_body_deadline;
  const std::chrono::milliseconds m_ws_idle_timeout;
  const std::size_t m_ws_queue_budget;
  body_budget& m_bodies;
  std::optional<loop_acceptor> m_listen_socket;
  loop_timer m_accept_pause;
  const std::size_t m_connection_limit = connection_limit();
  std::size_t m_unrecorded_shortages = 0;
  std::size_t m_unrecorded_closes = 0;
  std::chrono::steady_clock::time_point m_last_shortage_record{};
  route_table m_get_routes;
  route_table m_post_routes;
  // Longest first.
  std::vector<std::pair<std::string, api_handler_t>> m_prefix_routes;
  std::set<std::shared_ptr<http_session>> m_sessions;
  std::set<std::shared_ptr<ws_session>> m_clients;
};

server::server(asio::io_context& loop, const am_server_config& config, body_budget& bodies)
    : m_loop(loop),
      m_head_deadline(config.head_deadline),
      m_body_deadline(config.body_deadline),
      m_ws_idle_timeout(config.ws_idle_timeout),
      m_ws_queue_budget(config.ws_queue_budget),
      m_bodies(bodies),
      m_accept_pause(loop) {
  // Each registered route keeps its own copy of its handler.
  for (const auto& [path, route] : am_route_map()) {
    if (route.get && route.prefix) m_prefix_routes.emplace_back(path, *route.get);
    else if (route.get) m_get_routes.add(path, *route.get);
    if (route.post) m_post_routes.add(path, *route.post);
  }
  m_get_routes.seal();
  m_post_routes.seal();
  std::stable_sort(m_prefix_routes.begin(), m_prefix_routes.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

std::uint16_t server::listen(const am_server_config& config) {
  boost::system::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address(config.address, ec), config.port);
  loop_acceptor acceptor(m_loop);
  if (!ec) acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    // The program goes on without its API; someone must be able to find out why it does not answer.
    BOT_LOG(warning) << "API server cannot listen on " << config.address << " port " << config.port << ": "
                     << ec.message() << "; the program goes on without its API.";
    return 0;
  }
  const std::uint16_t port = acceptor.local_endpoint().port();
  m_listen_socket.emplace(std::move(acceptor));
  BOT_LOG(trace) << "Serving " << "/" << " over HTTP a " << port << "\n";
  asio::co_spawn(m_loop, accept_loop(), asio::detached);
  return port;
}

void server::close_listen_socket() {
  boost::system::error_code ignored;
  if (m_listen_socket) m_listen_socket->close(ignored);
  m_listen_socket.reset();
  m_accept_pause.cancel();
}

void server::note_accept_shortage(std::string_view reason) {
  ++m_unrecorded_shortages;
  const auto now = std::chrono::steady_clock::now();
  if (now - m_last_shortage_record < shortage_record_interval) return;
  BOT_LOG(warning) << "accept: " << reason << " (pauses since the last record: " << m_unrecorded_shortages
                   << "); accepting pauses " << accept_pause.count() << " ms each time"
                   << (m_unrecorded_closes ? "; connections closed that waited for a request head: " +
                                                 std::to_string(m_unrecorded_closes)
                                           : std::string())
                   << ".";
  m_unrecorded_shortages = 0;
  m_unrecorded_closes = 0;
  m_last_shortage_record = now;
}

bool server::close_longest_waiting() {
  std::shared_ptr<http_session> longest;
  std::chrono::steady_clock::time_point longest_since = std::chrono::steady_clock::time_point::max();
  for (const auto& session : m_sessions) {
    const auto since = session->waiting_for_head_since();
    if (since && *since < longest_since) {
      longest = session;
      longest_since = *since;
    }
  }
  if (!longest) return false;
  longest->close_now();
  ++m_unrecorded_closes;
  return true;
}

loop_task<void> server::wait_for_room() {
  // The closed session leaves the set once the loop has run its aborted read, which is queued
  // before this.
  if (close_longest_waiting()) {
    co_await asio::post(m_loop, on_loop);
    co_return;
  }
  co_await pause_accepting();
}

loop_task<void> server::pause_accepting() {
  boost::system::error_code ec;
  m_accept_pause.expires_after(accept_pause);
  co_await m_accept_pause.async_wait(asio::redirect_error(on_loop, ec));
}

bool server::start_session(loop_socket socket) {
  try {
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto session = std::make_shared<http_session>(std::move(socket), *this);
    m_sessions.insert(session);
    asio::co_spawn(m_loop, session->run(), asio::detached);
    return true;
  } catch (const std::exception& e) {
    // Out of memory for one more session, most likely. The exception must not leave the detached
    // accept loop, where it would vanish and leave the port closed for good.
    BOT_LOG(error) << "accept: " << e.what();
    return false;
  }
}

bool server::at_connection_limit() {
  const std::size_t open = m_sessions.size() + m_clients.size();
  if (open < m_connection_limit) return false;
  note_accept_shortage(std::to_string(open) + " connections open, all that the descriptor limit leaves to the API");
  return true;
}

loop_task<void> server::accept_loop() {
  while (m_listen_socket) {
    if (at_connection_limit()) {
      co_await wait_for_room();
      continue;
    }
    boost::system::error_code ec;
    loop_socket socket = co_await m_listen_socket->async_accept(asio::redirect_error(on_loop, ec));
    if (ec == asio::error::operation_aborted || !m_listen_socket) break;
    if (is_accept_shortage(ec)) {
      note_accept_shortage(ec.message());
      co_await wait_for_room();
    } else if (ec) {
      BOT_LOG(warning) << "accept: " << ec.message();
    } else if (!start_session(std::move(socket))) {
      co_await pause_accepting();
    }
  }
}

void server::close_everything() {
  close_listen_socket();
  for (const auto& session : std::set(m_sessions)) session->close_now();
  for (const auto& client : std::set(m_clients)) client->close_now();
}

void server::publish(const std::string& message, bool text, const ws_session* sender) {
  const auto shared = std::make_shared<const std::string>(message);
  for (const auto& client : m_clients)
    if (client.get() != sender) client->send_message(shared, text);
  bound_ws_queues();
}

void server::broadcast(const std::string& text) {
  // Framed once for all: with fifty clients and a failing request's answer each time, framing
  // (or compressing) per client would cost the loop more than the requests.
  // A client closed for what waits for it leaves the set later, from its own work.
  const auto frame = std::make_shared<const std::string>(ws_frame(text, true));
  for (const auto& client : m_clients) client->send_frame(frame);
  bound_ws_queues();
}

void server::bound_ws_queues() {
  // A closed client waits for nothing more, so each round closes one client or ends; one sum over
  // the clients a message costs no more than sending it to them did.
  for (;;) {
    std::size_t total = 0;
    std::size_t most = 0;
    ws_session* slowest = nullptr;
    for (const auto& client : m_clients) {
      const std::size_t waiting = client->waiting();
      total += waiting;
      if (waiting > most) {
        most = waiting;
        slowest = client.get();
      }
    }
    if (total < m_ws_queue_budget || !slowest) return;
    slowest->close_for_queue_sum(total, m_ws_queue_budget);
  }
}

}  // namespace
}  // namespace am_internal

// ---- server life -----------------------------------------------------------------------------------

namespace {

namespace asio = boost::asio;
using am_internal::server;

constexpr auto stop_bound = std::chrono::seconds(3);

// Set on the server thread while it serves (listening succeeded); the server thread alone reads it.
thread_local server* am_app = nullptr;

// The loop of the running server thread, for the hand-over of work from other threads.
std::mutex loop_mutex;
asio::io_context* running_loop = nullptr;

template <class Work>
void post_to_server_loop(Work work) {
  std::lock_guard lock(loop_mutex);
  if (running_loop) asio::post(*running_loop, std::move(work));
}

// Runs the work on the server loop, at once when called there; dropped when no loop runs.
template <class Work>
void run_on_server_loop(Work work) {
  if (am_app) {
    work();
    return;
  }
  post_to_server_loop(std::move(work));
}

// What the starting thread learns of the server thread.
struct server_thread_state {
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;
  bool running = false;
  bool listen_tried = false;
  std::uint16_t port = 0;
};
server_thread_state server_state;

void report_listen(std::uint16_t port) {
  std::lock_guard lock(server_state.mutex);
  if (server_state.listen_tried) return;
  server_state.listen_tried = true;
  server_state.port = port;
  server_state.changed.notify_all();
}

// Logs the exception being handled at error level and raises am_exception_signal with it (call
// inside a catch block).
void report_server_exception() {
  std::pair<std::string, std::string> what;
  try {
    throw;
  } catch (const botex& e) {
    what = {"botex exception", botex_message(e)};
  } catch (const std::exception& e) {
    what = {"std exception", e.what()};
  } catch (...) {
    what = {"unknown exception", "unknown exception"};
  }
  BOT_LOG(error) << "am server: " << what.first << ": " << what.second;
  am_exception_signal(what);
}

void am_run_server(const am_server_config& config) {
  // Declared before the loop, which may destroy requests in progress when it goes.
  am_internal::body_budget bodies(config.body_budget);
  // Only this thread runs the loop and touches its sockets; other threads only post to it.
  asio::io_context loop(BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO);
  server app(loop, config, bodies);
  {
    std::lock_guard lock(loop_mutex);
    running_loop = &loop;
  }
  struct end_of_loop {
    ~end_of_loop() {
      am_app = nullptr;
      std::lock_guard lock(loop_mutex);
      running_loop = nullptr;
    }
  } on_exit;
  const std::uint16_t port = app.listen(config);
  if (port != 0) am_app = &app;
  report_listen(port);
  // The sessions catch what their work throws; whatever still escapes a handler loses only the
  // work that handler was doing, never the server: the loop is reported and run again.
  for (;;) {
    try {
      loop.run();
      return;
    } catch (...) {
      report_server_exception();
    }
  }
}

void am_server_thread(am_server_config config) {
  try {
    am_run_server(config);
  } catch (...) {
    report_server_exception();
  }
  BOT_LOG(trace) << "am server detached;";
  report_listen(0);
  std::lock_guard lock(server_state.mutex);
  server_state.running = false;
  server_state.changed.notify_all();
}

}  // namespace

void am_start_http_server() { am_start_http_server(am_server_config{}); }

void am_start_http_server(const am_server_config& config) {
  std::lock_guard lock(server_state.mutex);
  if (server_state.running) {
    BOT_LOG(warning) << "am server is running already; start refused.";
    return;
  }
  if (server_state.thread.joinable()) server_state.thread.join();
  build_route_map(config.routes);
  server_state.listen_tried = false;
  server_state.port = 0;
  server_state.running = true;
  try {
    server_state.thread = std::thread(am_server_thread, config);
  } catch (...) {
    server_state.running = false;
    throw;
  }
}

namespace {
// Asks the loop, again and again, to run the work until the server thread has ended or the bound
// has passed; a request made before the loop exists is dropped, so one ask is not enough.
template <class Work>
bool ask_until_ended(std::unique_lock<std::mutex>& lock, Work work) {
  const auto deadline = std::chrono::steady_clock::now() + stop_bound;
  while (server_state.running && std::chrono::steady_clock::now() < deadline) {
    lock.unlock();
    work();
    lock.lock();
    server_state.changed.wait_for(lock, std::chrono::milliseconds(50), [] { return !server_state.running; });
  }
  return !server_state.running;
}
}  // namespace

void am_stop_http_server() {
  if (am_app) {
    // From a handler on the server thread: the loop ends once its connections have gone.
    am_app->close_listen_socket();
    return;
  }
  std::unique_lock lock(server_state.mutex);
  if (!server_state.thread.joinable()) return;
  const bool ended = ask_until_ended(lock, [] {
    run_on_server_loop([] {
      if (am_app) am_app->close_everything();
    });
  });
  if (!ended) {
    BOT_LOG(warning) << "am server did not end in time; its loop is stopped.";
    const bool stopped = ask_until_ended(lock, [] {
      std::lock_guard loop_lock(loop_mutex);
      if (running_loop) running_loop->stop();
    });
    if (!stopped) {
      BOT_LOG(error) << "am server thread still busy; left to end with the process.";
      server_state.thread.detach();
      return;
    }
  }
  server_state.thread.join();
}

std::uint16_t am_wait_listening(std::chrono::milliseconds bound) {
  std::unique_lock lock(server_state.mutex);
  server_state.changed.wait_for(lock, bound, [] { return server_state.listen_tried; });
  return server_state.port;
}

void am_register_signals() {
  static const std::array<std::pair<boost::signals2::signal<void()>*, const char*>, 3> contacts{{
      {&sig_device_conf_begin, "contact_begin"},
      {&sig_device_conf_end, "contact_end"},
      {&sig_device_contact, "contact"},
  }};
  for (const auto& [signal, action] : contacts) {
    signal->connect(
        [action = std::string(action)] {
          Json::Value message;
          message["action"] = action;
          am_broadcast_jv(message);
        },
        boost::signals2::at_back);
  }
}

void am_broadcast(const std::string& text) {
  run_on_server_loop([text] {
    if (am_app) am_app->broadcast(text);
  });
}

void am_broadcast_jv(const Json::Value& value) { am_broadcast(json_to_string(value)); }

// ---- answers given later -----------------------------------------------------------------------------

am_later_answer am_answer_later(am_response* response) {
  response->m_later = std::make_shared<am_response::later_state>();
  response->m_later->response = response;
  return am_later_answer(response->m_later);
}

void am_post_to_server_loop(std::function<void()> work) { post_to_server_loop(std::move(work)); }

// The state goes with the connection's answer (its reset, the session's end), so a state still
// there on the loop belongs to a request still waiting.
void am_later_answer::give(std::function<void(am_response*)> write) const {
  run_on_server_loop([state = m_state, write = std::move(write)] {
    const auto later = state.lock();
    if (!later || later->given) return;
    later->given = true;
    write(later->response);
    if (later->arrived) later->arrived();
  });
}
