// The limits on what options take from outside, on a real settings file: the configuration label
// (short, no control characters) and the length of text values; and a label given up leaves no
// keys behind in the settings store's memory while its rows stay in the file.
#include "options_fixture.h"
#include "sqlite_file.h"

#include "options/labeled_keys.h"
#include "options/option_views.h"
#include "options/options.h"
#include "store/settings.h"
#include "store/settings_db.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The whole text that refusal_of returns for a refused label, the same for a label that is too
// long and for one with a control character.
const std::string label_refusal = "1 machine_io_label: a label has at most 64 characters and no control characters.";

// Repeats a character given as its UTF-8 bytes, so the result has n characters but n times as many
// bytes as the character takes: 64 of a two-byte character make 128 bytes.
std::string utf8_times(const std::string& character, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += character;
  return text;
}

// The cached keys that end with "&<label part>".
std::size_t cached_keys_of(const std::string& label_part) {
  // The count comes from the store's JSON dump. The "&" in front of the label part keeps a label
  // that merely ends in the same letters from counting. Flow keys such as "io.L1.io" do not match,
  // so the tests look those up by name.
  const Json::Value dump = settings_to_json();
  std::size_t keys = 0;
  for (const auto& key : dump.getMemberNames())
    if (key.ends_with("&" + label_part)) ++keys;
  return keys;
}

struct label_case {
  const char* what;
  std::string label;
  bool accepted;
};

TEST_F(options_test, a_label_takes_at_most_64_characters_and_no_control_character) {
  // The 128-byte label is accepted and the 130-byte one refused, which shows that characters are
  // counted, not bytes. The zero-byte literal is split so that "\0" and "1" are not read as one
  // octal escape, and its length of 3 is passed because the zero would otherwise end the string.
  const label_case cases[] = {
      {"64 characters", std::string(64, 'L'), true},
      {"64 two-byte characters", utf8_times("\xc3\xa9", 64), true},
      {"an ampersand, removed from keys", "A&B", true},
      {"65 characters", std::string(65, 'L'), false},
      {"65 two-byte characters", utf8_times("\xc3\xa9", 65), false},
      {"a megabyte", std::string(1 << 20, 'L'), false},
      {"a line feed", "S\n1", false},
      {"a tab", "S\t1", false},
      {"a zero byte", std::string("S\0" "1", 3), false},
      {"DEL", "S\x7f", false},
      {"a C1 control (NEL)", "S\xc2\x85", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both setters start from S1, so a refused label shows as S1 still being in place. An accepted
    // "A&B" reads back with its ampersand; the removal concerns keys alone.
    option_machine_io_label_set("S1");
    const std::string text_setter = refusal_of([&] { option_machine_io_label_set(c.label); });
    EXPECT_EQ(text_setter, c.accepted ? "accepted" : label_refusal);
    EXPECT_EQ(option_machine_io_label_value(), c.accepted ? c.label : "S1");
    option_machine_io_label_set("S1");
    const std::string typed_setter = refusal_of([&] { option_machine_io_label_set_value(c.label); });
    EXPECT_EQ(typed_setter, text_setter);
  }
}

TEST_F(options_test, a_text_from_outside_takes_at_most_64_kib_and_the_machine_s_own_writes_any_length) {
  const std::string at_limit(option_text_limit, 'n');
  const std::string over_limit(option_text_limit + 1, 'n');
  const std::string megabyte(1 << 20, 'n');
  EXPECT_EQ(refusal_of([&] { option_nozzle_z_offsets_set(at_limit); }), "accepted");
  EXPECT_EQ(option_nozzle_z_offsets_get(), at_limit);
  // One byte over the limit and a full megabyte must meet the same refusal, through the text
  // setter and through the JSON route.
  for (const std::string* refused : {&over_limit, &megabyte}) {
    EXPECT_EQ(refusal_of([&] { option_nozzle_z_offsets_set(*refused); }),
              "1 nozzle_z_offsets: a value has at most 65536 bytes.");
    Json::Value body;
    body["machine_io_model"] = *refused;
    EXPECT_EQ(refusal_of([&] { options_from_json(body); }), "1 machine_io_model: a value has at most 65536 bytes.");
  }
  // The refused sets left the earlier text of exactly 65536 bytes untouched.
  EXPECT_EQ(option_nozzle_z_offsets_get(), at_limit);
  EXPECT_NE(option_machine_io_model_get(), megabyte);

  // The typed setter and the direct store write carry the program's own values and have no such
  // limit.
  option_nozzle_z_offsets_set_value(megabyte);
  settings_set_string("trained template", megabyte);
  // Writes are queued, so they must reach the file before the queries below look at it.
  settings_db_flush();
  EXPECT_EQ(sqlite_scalar(settings_file(), "SELECT length(value) FROM settings WHERE name = 'nozzle_z_offsets';"),
            std::to_string(megabyte.size()));
  EXPECT_EQ(sqlite_scalar(settings_file(), "SELECT length(value) FROM settings WHERE name = 'trained template';"),
            std::to_string(megabyte.size()));
}

TEST_F(options_test, a_label_given_up_leaves_no_keys_in_memory_and_its_rows_in_the_file) {
  option_machine_io_label_set("L1");
  options_to_json();  // reads every per-label option under L1
  option_io_tray_rows_set("7");
  EXPECT_EQ(option_machine_io_value(), "Tray-to-Tray");
  const std::size_t keys_of_l1 = cached_keys_of("L1");
  // Makes sure that many keys were in memory to begin with; the zero counts further down would
  // otherwise prove nothing.
  EXPECT_GT(keys_of_l1, 50u);
  EXPECT_TRUE(settings_to_json().isMember("io.L1.io"));

  option_machine_io_label_set("L2");
  options_to_json();
  settings_db_flush();
  // By now L1 has been given up for L2 and L2 for L3, so the keys of both must be gone.
  option_machine_io_label_set("L3");
  EXPECT_EQ(cached_keys_of("L1"), 0u);
  EXPECT_EQ(cached_keys_of("L2"), 0u);
  EXPECT_FALSE(settings_to_json().isMember("io.L1.io"));
  EXPECT_EQ(settings_get_int64("io_tray_rows&*", 0), 7);  // the keys of every label stay
  EXPECT_EQ(sqlite_scalar(settings_file(), "SELECT value FROM settings WHERE name = 'io_tray_rows&L1';"), "7");

  // Going back to L1 reloads its values from the file: the 7 returns, and reading every option
  // again brings back as many keys as before.
  option_machine_io_label_set("L1");
  EXPECT_EQ(option_io_tray_rows_get(), "7");
  options_to_json();
  EXPECT_EQ(cached_keys_of("L1"), keys_of_l1);
}

}  // namespace
