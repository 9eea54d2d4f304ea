// The remote vision service, simulated: it listens on 127.0.0.1 and answers the controller's vision
// jobs, multipart POSTs of the parts "unique", "capture" (capture.jpg) and "template"
// (template.jpg) to /scenarios/<module>. Unless told otherwise it finds the template in the capture
// by OpenCV's normalised template matching and answers
//   {"result": <score at least 0.5>, "angle": 0, "offset": {"x": dx, "y": dy}, "quality": 1 - score}
// where (dx, dy) is the template's centre where it was found less the capture's centre, in pixels.
// A request without both pictures, or with a template larger than the capture, is answered 400.
//
// A control interface under /sim/ (GET) lets a test or an operator change the answers:
//   /sim/answer?[status=<code>][&body=<text>][&fill=<bytes>][&delay_ms=<ms>]
//       every answer from now on: that status (default 200) and body (or that many "x"), sent after the delay; a
//       status 204 goes without a body. /sim/answer alone goes back to the computed answer.
//   /sim/script?[status=<code>][&body=<text>][&fill=<bytes>][&delay_ms=<ms>]
//       one answer for the next job, before the standing one; scripted answers go in their order.
//   /sim/parts    the jobs received so far, a JSON array of {"path", "parts": [{"name",
//                 "filename", "content_type", "size", "text"}]} ("text" only for "unique");
//   /sim/reset    the computed answer again, no scripted answers, the jobs forgotten.
// So a test can inject a 404 (status=404), an empty 204 (status=204), a delay past the client's
// 6 seconds (delay_ms=7000), a 200 that is no JSON (body=oops) or an answer lacking members
// (body={"result":true}).
//
//   vision_service [--port <n>]      (default 9001; 0 takes a free one)
// Once listening it prints "vision service listening on 127.0.0.1:<port>". SIGINT or SIGTERM ends it.
//
// One thread per connection; the answers and the jobs received are shared under one mutex.
#include "net/am.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <json/value.h>
#include <json/writer.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <poll.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr unsigned short default_port = 9001;
// A connection that sends nothing for this long is closed, so no thread waits for ever.
constexpr int idle_seconds = 60;
// Far above any picture the controller sends; a larger body is refused.
constexpr std::uint64_t body_limit = 64 * 1024 * 1024;

struct answer {
  unsigned status = 200;
  std::string body;
  int delay_ms = 0;
};

struct part {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

struct service_state {
  std::mutex mutex;
  std::optional<answer> standing;  // none: computed
  std::deque<answer> scripted;
  Json::Value received = Json::arrayValue;
};

service_state state;

std::string json_text(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

answer plain(unsigned status, std::string body) { return {status, std::move(body), 0}; }

std::map<std::string, std::string> query_of(const std::string& target) {
  std::map<std::string, std::string> query;
  const auto mark = target.find('?');
  if (mark == std::string::npos) return query;
  std::string rest = target.substr(mark + 1);
  std::size_t at = 0;
  while (at <= rest.size()) {
    auto end = rest.find('&', at);
    if (end == std::string::npos) end = rest.size();
    const std::string pair = rest.substr(at, end - at);
    const auto equals = pair.find('=');
    if (!pair.empty())
      query[am_form_decoded(pair.substr(0, equals))] =
          equals == std::string::npos ? "" : am_form_decoded(pair.substr(equals + 1));
    at = end + 1;
  }
  return query;
}

answer answer_of(const std::map<std::string, std::string>& query) {
  answer made;
  const auto number = [&](const char* name, int fallback) {
    const auto found = query.find(name);
    try {
      return found == query.end() ? fallback : std::stoi(found->second);
    } catch (const std::exception&) {
      return fallback;
    }
  };
  made.status = static_cast<unsigned>(number("status", 200));
  made.delay_ms = number("delay_ms", 0);
  if (const auto body = query.find("body"); body != query.end()) made.body = body->second;
  if (const int fill = number("fill", 0); fill > 0) made.body = std::string(static_cast<std::size_t>(fill), 'x');
  return made;
}

answer control(const std::string& target) {
  const std::string what = target.substr(0, target.find('?'));
  const auto query = query_of(target);
  const std::lock_guard lock(state.mutex);
  if (what == "/sim/answer") {
    if (query.empty()) state.standing.reset();
    else state.standing = answer_of(query);
  } else if (what == "/sim/script") {
    state.scripted.push_back(answer_of(query));
  } else if (what == "/sim/parts") {
    return plain(200, json_text(state.received));
  } else if (what == "/sim/reset") {
    state.standing.reset();
    state.scripted.clear();
    state.received = Json::arrayValue;
  } else {
    return plain(404, "unknown control\n");
  }
  return plain(200, "ok\n");
}

// The value of `key="..."` in a header line, or empty.
std::string header_parameter(const std::string& line, const std::string& key) {
  const std::string mark = key + "=\"";
  const auto at = line.find(mark);
  if (at == std::string::npos) return {};
  const auto end = line.find('"', at + mark.size());
  return end == std::string::npos ? std::string() : line.substr(at + mark.size(), end - at - mark.size());
}

std::vector<part> parts_of(const std::string& content_type, const std::string& body) {
  std::vector<part> parts;
  const auto at = content_type.find("boundary=");
  if (at == std::string::npos) return parts;
  const std::string delimiter = "--" + content_type.substr(at + 9);
  std::size_t start = body.find(delimiter);
  while (start != std::string::npos) {
    const std::size_t head = start + delimiter.size();
    if (body.compare(head, 2, "--") == 0) break;
    const std::size_t head_end = body.find("\r\n\r\n", head);
    const std::size_t next = body.find("\r\n" + delimiter, head);
    if (head_end == std::string::npos || next == std::string::npos || head_end > next) break;
    part made;
    const std::string headers = body.substr(head, head_end - head);
    made.name = header_parameter(headers, "name");
    made.filename = header_parameter(headers, "filename");
    if (const auto type = headers.find("Content-Type: "); type != std::string::npos)
      made.content_type = headers.substr(type + 14, headers.find("\r\n", type) - type - 14);
    made.content = body.substr(head_end + 4, next - head_end - 4);
    parts.push_back(std::move(made));
    start = next + 2;
  }
  return parts;
}

cv::Mat picture_of(const std::vector<part>& parts, const std::string& name) {
  for (const auto& p : parts)
    if (p.name == name) return cv::imdecode(std::vector<unsigned char>(p.content.begin(), p.content.end()), cv::IMREAD_GRAYSCALE);
  return {};
}

answer computed(const std::vector<part>& parts) {
  const cv::Mat capture = picture_of(parts, "capture");
  const cv::Mat templ = picture_of(parts, "template");
  if (capture.empty() || templ.empty() || templ.cols > capture.cols || templ.rows > capture.rows)
    return plain(400, R"({"error": "a capture and a template no larger than it are needed"})");
  cv::Mat scores;
  cv::matchTemplate(capture, templ, scores, cv::TM_CCOEFF_NORMED);
  double best = 0;
  cv::Point at;
  cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
  if (!(best == best)) best = 0;
  Json::Value result;
  result["result"] = best >= 0.5;
  result["angle"] = 0.0;
  result["offset"]["x"] = at.x + templ.cols / 2.0 - capture.cols / 2.0;
  result["offset"]["y"] = at.y + templ.rows / 2.0 - capture.rows / 2.0;
  result["quality"] = 1.0 - best;
  return plain(200, json_text(result));
}

answer scenario_request(const std::string& target, const std::string& content_type, const std::string& body) {
  const std::vector<part> parts = parts_of(content_type, body);
  {
    const std::lock_guard lock(state.mutex);
    Json::Value job;
    job["path"] = target;
    job["parts"] = Json::arrayValue;
    for (const auto& p : parts) {
      Json::Value seen;
      seen["name"] = p.name;
      seen["filename"] = p.filename;
      seen["content_type"] = p.content_type;
      seen["size"] = static_cast<Json::UInt64>(p.content.size());
      if (p.name == "unique") seen["text"] = p.content;
      job["parts"].append(seen);
    }
    state.received.append(job);
    if (!state.scripted.empty()) {
      answer next = state.scripted.front();
      state.scripted.pop_front();
      return next;
    }
    if (state.standing) return *state.standing;
  }
  if (target.rfind("/scenarios", 0) != 0) return plain(404, "unknown request");
  return computed(parts);
}

// True when the client sent something (or closed) within the idle limit.
bool client_stirs(tcp::socket& socket) {
  pollfd watched{socket.native_handle(), POLLIN, 0};
  return poll(&watched, 1, idle_seconds * 1000) > 0;
}

void serve_requests(tcp::socket& socket) {
  beast::flat_buffer buffer;
  for (;;) {
    if (buffer.size() == 0 && !client_stirs(socket)) return;
    http::request_parser<http::string_body> parser;
    parser.body_limit(body_limit);
    beast::error_code error;
    http::read(socket, buffer, parser, error);
    if (error) return;
    const auto& request = parser.get();
    const std::string target(request.target());
    const answer reply = target.rfind("/sim/", 0) == 0
                             ? control(target)
                             : scenario_request(target, std::string(request[http::field::content_type]), request.body());
    if (reply.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
    http::response<http::string_body> response{static_cast<http::status>(reply.status), request.version()};
    if (reply.status != 204) {
      response.set(http::field::content_type, "application/json");
      response.body() = reply.body;
    }
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    http::write(socket, response, error);
    if (error || !response.keep_alive()) return;
  }
}

void serve(tcp::socket socket) {
  try {
    serve_requests(socket);
  } catch (const std::exception& e) {
    std::cerr << "vision service: a connection failed: " << e.what() << "\n";
  }
}

void usage() {
  std::cerr << "usage: vision_service [--port <n>]\n";
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned short port = default_port;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) != "--port" || i + 1 >= argc) usage();
    const int asked = std::atoi(argv[++i]);
    if (asked < 0 || asked > 65535) usage();
    port = static_cast<unsigned short>(asked);
  }
  // A client that goes while it is answered (a time-out) must not end the service.
  std::signal(SIGPIPE, SIG_IGN);

  asio::io_context io;
  tcp::acceptor acceptor(io);
  try {
    const tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);
    acceptor.open(at.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(at);
    acceptor.listen();
  } catch (const std::exception& e) {
    std::cerr << "vision service cannot listen on 127.0.0.1:" << port << ": " << e.what() << "\n";
    return 1;
  }
  std::cout << "vision service listening on 127.0.0.1:" << acceptor.local_endpoint().port() << std::endl;
  for (;;) {
    beast::error_code error;
    tcp::socket socket(io);
    acceptor.accept(socket, error);
    if (error) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    std::thread(serve, std::move(socket)).detach();
  }
}
