// The program exception: code texts, the user message of every code, the two JSON forms and the
// record a raise carries. The log records of a raise are checked in log_test.
#include "base/botex.h"
#include "base/debug.h"
#include "base/json_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

Json::Value object(std::initializer_list<std::pair<const char*, Json::Value>> members) {
  Json::Value json(Json::objectValue);
  for (const auto& [key, value] : members) json[key] = value;
  return json;
}

botex make(int code, const Json::Value& info) { return botex(static_cast<BOT_ERROR>(code), info, "/src/x.cpp", 7); }

TEST(bot_error, names_and_categories_of_every_code) {
  struct row {
    int code;
    const char* name;
    const char* category;
  };
  const row rows[] = {
      {0, "BOT_ERROR::BE_NONERROR", "NOERROR"}, {1, "BOT_ERROR::BE_GENERIC", "GENERIC"},
      {2, "BOT_ERROR::BE_SQLITE", "SQLITE"},    {3, "BOT_ERROR::BE_COMIZOA", "COMIZOA"},
      {4, "BOT_ERROR::BE_IO_END", "I/O"},       {5, "BOT_ERROR::BE_MOVE", "MOVE"},
      {6, "BOT_ERROR::BE_NETWORK", "NETWORK"},  {7, "BOT_ERROR::BE_VISION", "VISION"},
      {8, "BOT_ERROR::BE_SENSOR", "SENSOR"},    {9, "BOT_ERROR::BE_DEVICE", "DEVICE"},
      {10, "BOT_ERROR::BE_NEXT", "LOGIC"},      {11, "BOT_ERROR::BE_UNKNOWN", "UNKNOWN"},
      {12, "N/A", "N/A"},                       {-1, "N/A", "N/A"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(bot_error_string(static_cast<BOT_ERROR>(r.code)), r.name) << r.code;
    EXPECT_EQ(bot_error_category(static_cast<BOT_ERROR>(r.code)), r.category) << r.code;
  }
}

TEST(botex_message, format_of_every_code) {
  struct row {
    int code;
    Json::Value info;
    const char* message;
  };
  const Json::Value text = object({{"info", "it broke"}});
  const row rows[] = {
      {0, text, "Not an error:\nit broke"},
      {1, text, "Found an error with message:\nit broke"},
      {2, text, "Found a sqlite error with message:\nit broke"},
      {3, text, "Found a motion/hardware error with message:\nit broke"},
      {4, object({{"io", "tray"}}), "Found an I/O end with io:\ntray"},
      {5, text, "Found an action error with message:\nit broke"},
      {6, object({{"info", "timeout"}, {"peer", "127.0.0.1:9000"}}),
       "Found a network error with message:\ntimeout\n127.0.0.1:9000"},
      {7, text, "Found a computer vision error with message:\nit broke"},
      {8, object({{"nozzle", 2}, {"io", "tray"}, {"slot", "3"}}), "Picking IC failed; Nozzle(3):\n\"tray\" / 3"},
      {9, object({{"device", "site1"}, {"info", "no answer"}}), "Found an error with Device(site1):\nno answer"},
      {10, object({{"why", "empty socket"}}), "Logic next because of:\nempty socket"},
      {11, object({{"b", 1}, {"a", "x"}}), "{\"a\":\"x\",\"b\":1}"},
      {12, object({{"b", 1}, {"a", "x"}}), "{\"a\":\"x\",\"b\":1}"},
      {-1, text, "{\"info\":\"it broke\"}"},
  };
  for (const auto& r : rows) EXPECT_EQ(botex_message(make(r.code, r.info)), r.message) << r.code;
}

TEST(botex_message, arguments_read_as_json_texts) {
  struct row {
    int code;
    Json::Value info;
    const char* message;
  };
  const row rows[] = {
      {1, object({{"info", ""}}), "Found an error with message:\n"},
      {1, Json::Value(Json::objectValue), "Found an error with message:\n"},
      {1, object({{"info", 42}}), "Found an error with message:\n42"},
      {1, object({{"info", true}}), "Found an error with message:\ntrue"},
      {1, object({{"info", "{1} stays"}}), "Found an error with message:\n{1} stays"},
      {6, object({{"info", "refused"}}), "Found a network error with message:\nrefused\n"},
      {8, object({{"nozzle", 0}, {"io", "feeder"}, {"slot", "A1"}}), "Picking IC failed; Nozzle(1):\n\"feeder\" / A1"},
      {8, object({{"slot", "A1"}}), "Picking IC failed; Nozzle(1):\nnull / A1"},
      {8, object({{"nozzle", 3}, {"io", 5}}), "Picking IC failed; Nozzle(4):\n5 / "},
      {8, object({{"nozzle", INT_MAX}, {"io", "t"}}), "Picking IC failed; Nozzle(2147483648):\n\"t\" / "},
      {9, object({{"info", "x"}}), "Found an error with Device():\nx"},
  };
  for (const auto& r : rows) EXPECT_EQ(botex_message(make(r.code, r.info)), r.message) << json_to_string(r.info);
}

TEST(botex_message, never_throws_whatever_the_information_holds) {
  Json::Value array(Json::arrayValue);
  array.append(1);
  const Json::Value odd[] = {
      Json::Value(),
      Json::Value("a text"),
      array,
      object({{"info", array}, {"io", array}, {"why", object({{"a", 1}})}}),
      object({{"nozzle", "two"}, {"device", Json::Value(Json::objectValue)}}),
      object({{"nozzle", 1e30}}),
      object({{"nozzle", -1}}),
  };
  for (int code = -1; code <= 12; ++code)
    for (const auto& info : odd) EXPECT_NO_THROW(botex_message(make(code, info))) << code << json_to_string(info);
  EXPECT_NO_THROW(botex_message(botex()));

  EXPECT_EQ(botex_message(make(1, object({{"info", array}}))), "Found an error with message:\n[1]");
  EXPECT_EQ(botex_message(make(8, object({{"nozzle", "two"}, {"slot", 4}}))), "Picking IC failed; Nozzle(1):\nnull / 4");
}

TEST(botex, record_of_a_constructed_exception_and_its_copies) {
  const std::int64_t before = std::time(nullptr);
  const botex original(BE_DEVICE, object({{"device", "d"}}), "/some/dir/site.cpp", 120);
  const botex copy(original);
  const botex_tuple* record = botex_record(copy);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record, botex_record(original));
  const auto& [code, info, time, file, line] = *record;
  EXPECT_EQ(code, BE_DEVICE);
  EXPECT_EQ(info["device"].asString(), "d");
  EXPECT_GE(time, before);
  EXPECT_LE(time, static_cast<std::int64_t>(std::time(nullptr)));
  EXPECT_EQ(file, "site.cpp");
  EXPECT_EQ(line, 120);
  EXPECT_EQ(botex_record(botex()), nullptr);
}

TEST(botex, throw_carries_the_raise_site_and_is_no_std_exception) {
  const int line = __LINE__ + 2;
  const auto raise = [] {
    BOT_THROW(BE_MOVE, "cannot reach");
  };
  try {
    try {
      raise();
    } catch (const std::exception&) {
      FAIL() << "a botex was caught as std::exception";
    }
  } catch (const botex& e) {
    ASSERT_NE(botex_record(e), nullptr);
    EXPECT_EQ(botex_code(e), BE_MOVE);
    EXPECT_EQ(json_to_string(botex_info_of(e)), "{\"info\":\"cannot reach\"}");
    EXPECT_EQ(std::get<3>(*botex_record(e)), "debug_test.cpp");
    EXPECT_EQ(std::get<4>(*botex_record(e)), line);
  }
}

TEST(botex, throw_of_a_prepared_object) {
  try {
    BOT_THROW(BE_SENSOR, object({{"nozzle", 1}, {"io", "tray"}, {"slot", "7"}}));
  } catch (const botex& e) {
    EXPECT_EQ(botex_message(e), "Picking IC failed; Nozzle(2):\n\"tray\" / 7");
    EXPECT_EQ(json_to_string(botex_to_json(e)), "{\"code\":8,\"error\":{\"io\":\"tray\",\"nozzle\":1,\"slot\":\"7\"}}");
    return;
  }
  FAIL() << "nothing thrown";
}

TEST(botex, json_forms) {
  const botex e = make(BE_NETWORK, object({{"info", "é"}, {"peer", "p"}}));
  EXPECT_EQ(json_to_string(botex_to_json(e)), "{\"code\":6,\"error\":{\"info\":\"\\u00e9\",\"peer\":\"p\"}}");
  EXPECT_EQ(botex_to_json_string(e), "{\n\t\"code\" : 6,\n\t\"error\" : \n\t{\n\t\t\"info\" : \"é\",\n\t\t\"peer\" : \"p\"\n\t}\n}");
}

TEST(log_head, quoted_file_name_and_line) {
  const std::pair<const char*, const char*> rows[] = {
      {"/work/src/boot.cpp", "\"boot.cpp\":12 - "},
      {"C:\\src\\boot.cpp", "\"boot.cpp\":12 - "},
      {"plain.cpp", "\"plain.cpp\":12 - "},
      {"src/we\"ird&.cpp", "\"we&\"ird&&.cpp\":12 - "},
  };
  for (const auto& [path, head] : rows) {
    std::ostringstream out;
    write_log_head(out, source_file_name(path), 12);
    EXPECT_EQ(out.str(), head) << path;
  }
}

}  // namespace
