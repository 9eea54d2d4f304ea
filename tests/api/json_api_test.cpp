// The answer envelope of actions and queries, and the route map built from the family tables.
#include "api_client.h"
#include "log_capture.h"

#include "api/json_api.h"
#include "base/json_utils.h"
#include "net/am.h"

#include <gmock/gmock.h>

#include <optional>
#include <set>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Each value repeats its key. Json::Value keeps object members sorted by key, so the order of
// insertion is lost: z, b, a is written out as a, b, z.
Json::Value keys_added_in_order(const std::vector<std::string>& keys) {
  Json::Value object(Json::objectValue);
  for (const auto& key : keys) object[key] = key;
  return object;
}

// Copies the paths out of the map, so the set taken from one build stays as it was when the map is
// built again. Only paths are kept; handlers are not compared.
std::set<std::string> route_keys() {
  std::set<std::string> keys;
  for (const auto& [path, route] : am_route_map()) keys.insert(path);
  return keys;
}

}  // namespace

TEST(ack_payload, is_compact_ascii_with_an_integer_ack_and_sorted_keys) {
  struct row {
    const char* what;
    Json::Value payload;
    std::string text;
  };
  // The texts are compared whole, so a stray space or another key order fails a row. In the row
  // outside ASCII, the bytes c3 a9 are U+00E9 and give one escape, while f0 9f 98 80 is U+1F600,
  // above U+FFFF, and needs the surrogate pair d83d de00.
  const std::vector<row> rows{
      {"null payload", Json::Value(), R"({"ack":0,"payload":null})"},
      {"string payload", Json::Value("done"), R"({"ack":0,"payload":"done"})"},
      {"keys added as z, b, a", keys_added_in_order({"z", "b", "a"}),
       R"({"ack":0,"payload":{"a":"a","b":"b","z":"z"}})"},
      {"outside ASCII", Json::Value("\xc3\xa9 \xf0\x9f\x98\x80"), R"({"ack":0,"payload":"\u00e9 \ud83d\ude00"})"},
      {"nested array", string_to_json(R"([1,{"y":true,"x":null}])"), R"({"ack":0,"payload":[1,{"x":null,"y":true}]})"},
  };
  for (const auto& r : rows) EXPECT_EQ(ack_payload_to_string({r.payload, 0}), r.text) << r.what;
  EXPECT_EQ(invoke_null_payload(), R"({"ack":0,"payload":null})");
}

class ack_payload_log_test : public model_env_test {};

TEST_F(ack_payload_log_test, a_string_payload_logs_no_conversion_warning) {
  // The capture has to exist before the call, or a warning would go unseen and the check for its
  // absence would prove nothing.
  log_capture log;
  ack_payload_to_string({Json::Value("text"), 0});
  EXPECT_THAT(log.text(), Not(HasSubstr("Trying to convert a string to json")));
}

class route_map_test : public model_env_test {};

// The map of the server the boot's wiring sets up; every start builds it anew.
TEST_F(route_map_test, holds_every_table_row_under_its_full_path_and_a_second_build_changes_nothing) {
  std::optional<api_server_run> server(std::in_place);
  const std::set<std::string> first = route_keys();
  server.reset();
  server.emplace();
  EXPECT_EQ(route_keys(), first);
  // Taken after the second build, so the lookups below check the rebuilt map.
  const auto& routes = am_route_map();

  const auto options = api_option_routes();
  // A new option row has to raise this count too.
  ASSERT_EQ(options.size(), 128u);
  for (const auto& row : options) {
    // The key is the full path, while the route found under it keeps the table's short path, which
    // begins with the slash.
    const auto found = routes.find("/api/v3/json/option" + row.path);
    ASSERT_NE(found, routes.end()) << row.path;
    EXPECT_EQ(found->second.path, row.path);
    EXPECT_TRUE(found->second.get && found->second.post) << row.path;
  }

  struct other_row {
    const char* path;
    bool get;
    bool post;
  };
  const std::vector<other_row> others{
      {"/job/conf", true, false},
      {"/project/conf", true, false},
      {"/session/conf", true, false},
      {"/automatic/machine/start", true, false},
      {"/automatic/machine/stop", true, false},
      {"/automatic/machine/cleanup", true, false},
      {"/automatic/machine/reset", true, false},
      {"/automatic/machine/release", true, false},
      {"/machine/info", true, false},
      {"/", false, true},
      {"/configs", true, false},
      {"/options", true, true},
      {"/options_s", false, true},
      {"/options_with", true, true},
      {"/list/all/apis", true, false},
      {"/b", true, false},
      {"/c", true, false},
      {"/source", true, true},
      {"/sink", true, true},
  };
  const auto other_table = api_other_routes();
  // This must stop the test on a mismatch, because the next loop indexes both tables by the length
  // of one.
  ASSERT_EQ(other_table.size(), others.size());
  for (std::size_t i = 0; i < others.size(); ++i) EXPECT_EQ(other_table[i].path, others[i].path) << "in table order";
  for (const auto& [path, get, post] : others) {
    const auto found = routes.find(std::string("/api/v3/json/other") + path);
    ASSERT_NE(found, routes.end()) << path;
    EXPECT_EQ(found->second.path, path);
    // A method the table does not list must be absent as well: "/options_s" has a POST handler and
    // no GET.
    EXPECT_EQ(found->second.get.has_value(), get) << path;
    EXPECT_EQ(found->second.post.has_value(), post) << path;
  }
  for (const char* unrouted : {"automatic_clean_cut", "automatic_global_device_max_fail_in_row", "motion_move_cfg_axis_r"})
    EXPECT_EQ(routes.count(std::string("/api/v3/json/option/") + unrouted), 0u) << unrouted;
}
