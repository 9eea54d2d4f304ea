// An option written through each way in (its route, the "other" options routes with and without the
// reload, its script setter, the typed setter the windows call) is read back at once through every
// way out: the settings store's text, integer, double and has of each of its keys, its route, the
// option query over HTTP and from a script, its script getter and the options view. On the
// simulated machine with its API, one thread and eight at once.
#include "actions_fixture.h"
#include "lua_fixture.h"

#include "api/json_api.h"
#include "base/json_utils.h"
#include "options/axis_ratio.h"
#include "options/options.h"
#include "store/settings.h"

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

// A text an option is sent, what the store holds for it and reads from that text as a number, and
// the option's own text of the value.
struct sent_value {
  std::string sent;
  std::string stored;
  std::int64_t integer;
  double real;
  std::string option_text;
};

struct option_case {
  const char* name;
  std::vector<std::string> keys;
  sent_value first;
  sent_value second;
  // The typed setter the windows call, given the text; null for an option they do not set.
  std::function<void(const std::string&)> typed_set;
};

// A text, an integer, a decimal and three numbers, each twice: the first four for one thread, all
// of them for eight at once.
const option_case option_cases[] = {
    {"machine_io_model",
     {"machine_io_model"},
     {"2.5 mm", "2.5 mm", 2, 2.5, "2.5 mm"},
     {"S4", "S4", 0, 0, "S4"},
     [](const std::string& text) { option_machine_io_model_set_value(text); }},
    {"io_tray_rows", {"io_tray_rows&*", "io_tray_rows&S1"}, {"7", "7", 7, 7, "7"}, {"9", "9", 9, 9, "9"}, nullptr},
    {"io_pick_angle",
     {"io_pick_angle&*", "io_pick_angle&S1"},
     {"12.5", "12.5", 12, 12.5, "12.50"},
     {"-90.25", "-90.25", -90, -90.25, "-90.25"},
     nullptr},
    {"motion_move_cfg_axis_x",
     {"motion_move_cfg_axis_x&*", "motion_move_cfg_axis_x&S1"},
     {"0.25 0.5 0.75", "0.250 0.500 0.750", 0, 0.25, "0.250 0.500 0.750"},
     {"1 0.8 0.6", "1.000 0.800 0.600", 1, 1, "1.000 0.800 0.600"},
     [](const std::string& text) { option_motion_move_cfg_axis_x_set_value(axis_ratio_from_text(text)); }},
    {"nozzle_z_offsets",
     {"nozzle_z_offsets"},
     {"0.1 0.2 0.3 0.4", "0.1 0.2 0.3 0.4", 0, 0.1, "0.1 0.2 0.3 0.4"},
     {"3 2 1 0", "3 2 1 0", 3, 3, "3 2 1 0"},
     [](const std::string& text) { option_nozzle_z_offsets_set_value(text); }},
    {"io_tray_cols", {"io_tray_cols&*", "io_tray_cols&S1"}, {"11", "11", 11, 11, "11"}, {"3", "3", 3, 3, "3"}, nullptr},
    {"io_place_angle",
     {"io_place_angle&*", "io_place_angle&S1"},
     {"0.75", "0.75", 0, 0.75, "0.75"},
     {"45", "45.0", 45, 45, "45.00"},
     nullptr},
    {"motion_move_cfg_axis_y",
     {"motion_move_cfg_axis_y&*", "motion_move_cfg_axis_y&S1"},
     {"0.9 0.9 0.9", "0.900 0.900 0.900", 0, 0.9, "0.900 0.900 0.900"},
     {"2 1 0.5", "2.000 1.000 0.500", 2, 2, "2.000 1.000 0.500"},
     [](const std::string& text) { option_motion_move_cfg_axis_y_set_value(axis_ratio_from_text(text)); }},
};

using answers = std::map<std::string, std::string>;

class option_doors_test : public api_actions_test {
protected:
  static const option_descriptor& row(const option_case& option) { return *option_find(option.name); }

  http_answer post_other(const std::string& path, const option_case& option, const std::string& text) {
    Json::Value body;
    body[option.name] = text;
    return http_exchange(machine->api_port(),
                         http_post_request("/api/v3/json/other" + path, "application/json", json_to_string(body)));
  }
  std::string http_body(const std::string& path) {
    return http_exchange(machine->api_port(), http_get_request(path)).body;
  }

  // The ways in of the option, by name; the global names a script's value.
  std::map<std::string, std::function<void(const std::string&)>> doors(const option_case& option,
                                                                       const std::string& global) {
    std::map<std::string, std::function<void(const std::string&)>> ways;
    ways["option route"] = [&](const std::string& text) {
      EXPECT_EQ(http_exchange(machine->api_port(),
                              http_post_form(option_route(row(option)), {{"value", text}})).status_line,
                "HTTP/1.1 200 OK");
    };
    ways["script setter"] = [&, global](const std::string& text) {
      lua_value_of(fmt::format("option_{}_set('{}')", option.name, text), global);
    };
    if (row(option).apply_place > 0)
      ways["/other/options_s"] = [&](const std::string& text) {
        EXPECT_EQ(post_other("/options_s", option, text).status_line, "HTTP/1.1 200 OK");
      };
    if (option.typed_set) ways["window setter"] = option.typed_set;
    return ways;
  }

  // What every way out answers for the option.
  answers answers_of(const option_case& option, const std::string& global) {
    answers read;
    for (const std::string& key : option.keys) {
      read["has " + key] = settings_has(key) ? "true" : "false";
      read["text " + key] = settings_get_string(key, "none");
      read["integer " + key] = std::to_string(settings_get_int64(key, -1));
      read["double " + key] = fmt::format("{}", settings_get_double(key, -1));
      read["query " + key] = http_body("/api/v3/json/query/option?name=" + percent_encoded(key));
      read["script query " + key] = lua_value_of(fmt::format("query_option('{}')", key), global);
    }
    read["route"] = http_body(option_route(row(option)));
    read["script getter"] = lua_value_of(fmt::format("option_{}_get()", option.name), global);
    if (row(option).view_place > 0)
      read["options view"] = string_to_json(http_body("/api/v3/json/other/options"))[option.name].asString();
    return read;
  }

  static answers expected(const option_case& option, const sent_value& value) {
    answers expected;
    Json::Value stored;
    stored["value"] = value.stored;
    const std::string query = payload_answer(json_to_string(stored));
    for (const std::string& key : option.keys) {
      expected["has " + key] = "true";
      expected["text " + key] = value.stored;
      expected["integer " + key] = std::to_string(value.integer);
      expected["double " + key] = fmt::format("{}", value.real);
      expected["query " + key] = query;
      expected["script query " + key] = query;
    }
    Json::Value own;
    own["value"] = value.option_text;
    expected["route"] = json_to_string(own);
    expected["script getter"] = value.option_text;
    if (row(option).view_place > 0) expected["options view"] = value.option_text;
    return expected;
  }

  // Through each way in, the first value and then the second: what every way out answers that is
  // not what the case expects, "" when none.
  std::string misreads(const option_case& option, const std::string& global) {
    std::string wrong;
    for (const auto& [door, write] : doors(option, global)) {
      for (const sent_value* value : {&option.first, &option.second}) {
        write(value->sent);
        const answers read = answers_of(option, global);
        for (const auto& [reader, answer] : expected(option, *value))
          if (read.at(reader) != answer)
            wrong += fmt::format("{} through {}: {} answered {}, not {}\n", value->sent, door, reader, read.at(reader),
                                 answer);
      }
    }
    return wrong;
  }
};

TEST_F(option_doors_test, every_way_out_answers_the_value_last_written_through_any_way_in) {
  start();
  for (const option_case& option : std::span(option_cases).first(4)) {
    SCOPED_TRACE(option.name);
    EXPECT_EQ(misreads(option, "lua_value"), "");
  }
}

// The options route with the reload, and a reload after the last write, change nothing of what
// the ways out answer.
TEST_F(option_doors_test, a_reload_keeps_every_answer) {
  start();
  for (const option_case& option : std::span(option_cases).first(4)) {
    SCOPED_TRACE(option.name);
    for (const sent_value* value : {&option.first, &option.second}) {
      EXPECT_EQ(post_other("/options", option, value->sent).status_line, "HTTP/1.1 200 OK");
      EXPECT_EQ(answers_of(option, "lua_value"), expected(option, *value));
    }
    api_reload_and_refresh();
    EXPECT_EQ(answers_of(option, "lua_value"), expected(option, option.second));
  }
}

TEST_F(option_doors_test, eight_threads_each_read_what_they_wrote_last) {
  start();
  std::vector<std::string> wrong(std::size(option_cases));
  std::vector<std::thread> writers;
  for (std::size_t n = 0; n < std::size(option_cases); ++n)
    writers.emplace_back([&, n] { wrong[n] = misreads(option_cases[n], fmt::format("lua_value_{}", n)); });
  for (auto& writer : writers) writer.join();
  for (std::size_t n = 0; n < std::size(option_cases); ++n) EXPECT_EQ(wrong[n], "") << option_cases[n].name;
}

}  // namespace
