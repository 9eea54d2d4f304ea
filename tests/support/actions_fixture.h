// The action tests' machine: a simulated machine (sim_machine.h) serving its API on a free port,
// homed on request, and the exchanges and answer texts the tests compare. A test boots the setup it
// needs with start (or start_homed), posts its actions as multipart forms and gets its queries.
#pragma once

#include <utility>  // before asio: its headers use std::exchange without including it

#include "api_client.h"
#include "sim_machine.h"

#include <fmt/format.h>

#include <cctype>
#include <string>
#include <vector>

using form_fields = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* null_answer = R"({"ack":0,"payload":null})";
inline constexpr const char* true_answer = R"({"ack":0,"payload":true})";
inline constexpr const char* false_answer = R"({"ack":0,"payload":false})";

// {"code":1,"error":{"info":<text>}}: an implementation's own refusal.
inline std::string refusal(const std::string& text) {
  return fmt::format(R"({{"code":1,"error":{{"info":"{}"}}}})", text);
}
// A standard exception's answer.
inline std::string standard_error(const std::string& text) {
  return fmt::format(R"({{"error":"error","info":"{}"}})", text);
}
// {"ack":0,"payload":<payload>}
inline std::string payload_answer(const std::string& payload) { return fmt::format(R"({{"ack":0,"payload":{}}})", payload); }

// A query value: every byte but letters and digits as %xx.
inline std::string percent_encoded(const std::string& text) {
  std::string encoded;
  for (const unsigned char c : text)
    encoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  return encoded;
}

// One row of a table of exchanges: the action, its form and the answer expected.
struct action_exchange {
  const char* action;
  form_fields fields;
  std::string answer;
};

using config_texts = std::vector<std::pair<std::string, std::string>>;

// tx50a on the tray flow with these configuration keys (and option texts).
inline sim_machine_setup configured(config_texts config, config_texts options = {}) {
  sim_machine_setup setup;
  setup.config = std::move(config);
  setup.options = std::move(options);
  return setup;
}

class api_actions_test : public sim_machine_test {
protected:
  sim_machine& start(sim_machine_setup setup = {}) {
    setup.serve_api = true;
    return boot(setup);
  }
  sim_machine& start_homed(sim_machine_setup setup = {}) {
    setup.home = true;
    return start(std::move(setup));
  }

  http_answer post(const std::string& name, const form_fields& fields = {}) {
    return http_exchange(machine->api_port(), http_post_form("/api/v3/json/action/" + name, fields));
  }
  std::string answer(const std::string& name, const form_fields& fields = {}) { return post(name, fields).body; }

  // GET of the query with the query text (undecoded, without "?").
  http_answer get_query(const std::string& name, const std::string& query_text = "") {
    const std::string target = "/api/v3/json/query/" + name + (query_text.empty() ? "" : "?" + query_text);
    return http_exchange(machine->api_port(), http_get_request(target));
  }
  std::string query(const std::string& name, const std::string& query_text = "") {
    return get_query(name, query_text).body;
  }
};
