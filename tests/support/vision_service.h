// The simulated remote vision service (sim/vision_service) on a free port of 127.0.0.1 while the
// object lives, and its control interface: how it answers, what it was sent.
#pragma once

#include "peer_simulator.h"

#include <cstdint>

#include <json/value.h>

#include <string>

class vision_service_run {
public:
  vision_service_run();

  // "http://127.0.0.1:<port>", the value for cv_uri.
  std::string uri() const { return "http://127.0.0.1:" + std::to_string(m_server.port); }
  // Every answer from now on, as the query of /sim/answer ("status=404", "body=oops&delay_ms=10");
  // an empty query goes back to the computed answer.
  void answer(const std::string& query) { m_server.control("answer?" + query); }
  // One answer for the next job, before the standing one.
  void script(const std::string& query) { m_server.control("script?" + query); }
  // The offsets of the jobs from now on, as the query of /sim/offsets ("scenario=socket_cell&x=8,4,1").
  void offsets(const std::string& query) { m_server.control("offsets?" + query); }
  // A scripted 200 answer of these values, sent after the delay.
  void script_result(bool r, double x, double y, double a, double q, int delay_ms = 0);
  // The jobs received so far: [{"path", "parts": [{"name", "filename", "content_type", "size", "text"}]}].
  Json::Value jobs();

private:
  peer_simulator m_server;
};
