// The remote vision service, simulated: it listens on 127.0.0.1 and answers the controller's vision
// jobs, multipart POSTs of the parts "unique", "capture" (capture.jpg) and "template"
// (template.jpg) to /scenarios/<module>. Unless told otherwise it finds the template in the capture
// by OpenCV's normalised template matching and answers
//   {"result": <score at least 0.5>, "angle": 0, "offset": {"x": dx, "y": dy}, "quality": 1 - score}
// where (dx, dy) is the template's centre where it was found less the capture's centre, in pixels.
// A request without both pictures, or with a template larger than the capture, is answered 400.
//
// A control interface under /sim/ (GET) lets a test or an operator change the answers:
//   /sim/answer?[status=<code>][&body=<text>][&fill=<bytes>][&location=<url>][&delay_ms=<ms>][&silent=1]
//       every answer from now on: that status (default 200, 302 with a location) and body, sent after the
//       delay; with fill the body is padded with blanks to that many bytes (without a body it is that many
//       "x"); location goes as the Location header and redirects the job; a status 204 goes without a body;
//       silent=1 holds the connection without an answer until the client gives up.
//       /sim/answer alone goes back to the computed answer.
//   /sim/script?[status=<code>][&body=<text>][&fill=<bytes>][&location=<url>][&delay_ms=<ms>][&silent=1]
//       one answer for the next job, before the standing one; scripted answers go in their order.
//   /sim/offsets?[scenario=<name>]&x=<list>[&y=<list>][&quality=<q>]
//       the jobs of /scenarios/<name> (of every path without a scenario) answer these offsets in turn,
//       {"result": true, "angle": 0, "offset": {"x", "y"}, "quality": q (default 0)}, the last pair repeated
//       for every job after; lists are comma-separated pixels, missing y values 0. An empty x drops them.
//       Scripted answers come first; a scenario's own offsets before those of every path, both before the
//       standing answer. So a centring can be made to settle (x=8,4,1), to grow, to walk off (x=40) or
//       never to settle (x=3).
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
// One thread per connection (sim_http.h); the answers and the jobs received are shared under one
// mutex.
#include "sim_http.h"

#include <json/value.h>
#include <json/writer.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr unsigned short default_port = 9001;

struct part {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

// Offsets answered in turn, the last one repeated.
struct offset_turns {
  std::vector<std::pair<double, double>> offsets;
  std::size_t turn = 0;
  double quality = 0;
};

struct service_state {
  std::mutex mutex;
  std::optional<sim_answer> standing;  // none: computed
  std::deque<sim_answer> scripted;
  std::map<std::string, offset_turns> offsets;  // by scenario, "" for every path
  Json::Value received = Json::arrayValue;
};

service_state state;

std::string json_text(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

std::vector<double> numbers_of(const std::string& list) {
  std::vector<double> numbers;
  std::size_t begin = 0;
  while (begin < list.size()) {
    const std::size_t end = std::min(list.find(',', begin), list.size());
    numbers.push_back(std::atof(list.substr(begin, end - begin).c_str()));
    begin = end + 1;
  }
  return numbers;
}

void set_offsets(const std::map<std::string, std::string>& query) {
  const std::string scenario = sim_text_or(query, "scenario", "");
  const std::vector<double> xs = numbers_of(sim_text_or(query, "x", ""));
  const std::vector<double> ys = numbers_of(sim_text_or(query, "y", ""));
  if (xs.empty()) {
    state.offsets.erase(scenario);
    return;
  }
  offset_turns turns;
  for (std::size_t i = 0; i < xs.size(); ++i) turns.offsets.emplace_back(xs[i], i < ys.size() ? ys[i] : 0.0);
  turns.quality = std::atof(sim_text_or(query, "quality", "0").c_str());
  state.offsets[scenario] = std::move(turns);
}

// The offset of this turn for the path, if any are set for it; the caller holds the mutex.
std::optional<sim_answer> offset_answer(const std::string& target) {
  const std::string prefix = "/scenarios/";
  const std::string scenario = target.rfind(prefix, 0) == 0 ? sim_path_of(target).substr(prefix.size()) : "";
  auto found = state.offsets.find(scenario);
  if (found == state.offsets.end()) found = state.offsets.find("");
  if (found == state.offsets.end()) return std::nullopt;
  offset_turns& turns = found->second;
  const auto& [x, y] = turns.offsets[std::min(turns.turn, turns.offsets.size() - 1)];
  ++turns.turn;
  Json::Value result;
  result["result"] = true;
  result["angle"] = 0.0;
  result["offset"]["x"] = x;
  result["offset"]["y"] = y;
  result["quality"] = turns.quality;
  sim_answer answer = sim_plain(200, json_text(result));
  answer.content_type = "application/json";
  return answer;
}

sim_answer control(const std::string& target) {
  const std::string what = sim_path_of(target);
  const auto query = sim_query_of(target);
  const std::lock_guard lock(state.mutex);
  if (what == "/sim/answer") {
    if (query.empty()) state.standing.reset();
    else state.standing = sim_answer_of(query);
  } else if (what == "/sim/script") {
    state.scripted.push_back(sim_answer_of(query));
  } else if (what == "/sim/offsets") {
    set_offsets(query);
  } else if (what == "/sim/parts") {
    sim_answer parts = sim_plain(200, json_text(state.received));
    parts.content_type = "application/json";
    return parts;
  } else if (what == "/sim/reset") {
    state.standing.reset();
    state.scripted.clear();
    state.offsets.clear();
    state.received = Json::arrayValue;
  } else {
    return sim_plain(404, "unknown control\n");
  }
  return sim_plain(200, "ok\n");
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

sim_answer computed(const std::vector<part>& parts) {
  const cv::Mat capture = picture_of(parts, "capture");
  const cv::Mat templ = picture_of(parts, "template");
  if (capture.empty() || templ.empty() || templ.cols > capture.cols || templ.rows > capture.rows)
    return sim_plain(400, R"({"error": "a capture and a template no larger than it are needed"})");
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
  sim_answer found = sim_plain(200, json_text(result));
  found.content_type = "application/json";
  return found;
}

sim_answer scenario_request(const sim_request& request) {
  const std::string& target = request.target;
  const std::vector<part> parts = parts_of(request.content_type, request.body);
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
      sim_answer next = state.scripted.front();
      state.scripted.pop_front();
      return next;
    }
    if (auto offset = offset_answer(target)) return *offset;
    if (state.standing) return *state.standing;
  }
  if (target.rfind("/scenarios", 0) != 0) return sim_plain(404, "unknown request");
  return computed(parts);
}

}  // namespace

int main(int argc, char** argv) {
  const sim_options options = sim_parse_options(argc, argv, default_port, "vision_service [--port <n>]");
  return sim_serve_requests("vision service", options.port, [](const sim_request& request) {
    return request.target.rfind("/sim/", 0) == 0 ? control(request.target) : scenario_request(request);
  });
}
