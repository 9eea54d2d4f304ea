#include "base/json_utils.h"
#include "base/locale.h"
#include "base/model.h"
#include "base/paths.h"
#include "base/utils.h"
#include "log_capture.h"
#include "test_env.h"

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <fstream>
#include <locale>

namespace fs = boost::filesystem;

namespace {

class locale_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) set_env(variable, nullptr);
    select_model("tx50a");
  }
  void TearDown() override {
    std::locale::global(std::locale::classic());
    temp_env_test::TearDown();
  }

  // A German catalogue of one text, compiled with msgfmt into <home>/translations.
  void write_german_catalogue() {
    const fs::path directory = home / "translations" / "de" / "LC_MESSAGES";
    fs::create_directories(directory);
    std::ofstream(root / "zubal.po") << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                        "msgid \"Machine halted.\"\nmsgstr \"Maschine angehalten.\"\n";
    const std::string command = "msgfmt -o '" + (directory / "zubal.mo").string() + "' '" + (root / "zubal.po").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
};

TEST_F(locale_test, user_name_from_the_environment_without_encoding) {
  struct name_case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    const char* name;
  };
  const name_case cases[] = {
      {nullptr, nullptr, nullptr, "C"},
      {nullptr, nullptr, "de_DE.UTF-8", "de_DE"},
      {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR"},
      {"it_IT.UTF-8", "fr_FR.UTF-8", "de_DE.UTF-8", "it_IT"},
      {"", nullptr, "pl_PL", "pl_PL"},
      {nullptr, nullptr, "de_DE.UTF-8@euro", "de_DE@euro"},
  };
  for (const auto& c : cases) {
    set_env("LC_ALL", c.lc_all);
    set_env("LC_MESSAGES", c.lc_messages);
    set_env("LANG", c.lang);
    EXPECT_EQ(locale_user_name(), c.name);
  }
}

TEST_F(locale_test, english_before_the_install_and_no_description) {
  write_german_catalogue();
  set_env("LANG", "de_DE.UTF-8");
  EXPECT_EQ(translate_str("Machine halted."), "Machine halted.");
  const locale_info_t info = locale_info();
  for (const auto& text : {info.language, info.country, info.encoding, info.name, info.variant}) EXPECT_EQ(text, "");
}

TEST_F(locale_test, the_catalogue_of_the_operators_language_translates) {
  write_german_catalogue();
  set_env("LANG", "de_DE.UTF-8");
  const log_capture log;
  locale_set_std_locale();
  EXPECT_EQ(translate_str("Machine halted."), "Maschine angehalten.");
  EXPECT_EQ(translate_str("Machine exception found."), "Machine exception found.");

  const locale_info_t info = locale_info();
  EXPECT_EQ(info.language, "de");
  EXPECT_EQ(info.country, "DE");
  EXPECT_EQ(info.encoding, "utf8");
  EXPECT_EQ(info.name, "de_DE.utf8");
  EXPECT_EQ(info.variant, "");
  for (const char* record : {"Entered into:locale_set_std_locale", "- locale: de_DE\n", "- language: de\n",
                             "- country: DE\n", "- encoding: utf8\n", "- name: de_DE.utf8\n", "- variant: \n"})
    EXPECT_NE(log.text().find(record), std::string::npos) << record;

  // Stored data keep the classic number format under the installed locale.
  EXPECT_EQ(format_position_conf(std::make_shared<zu_point_t>(1.5, -2.25, 1000.0)), "1.500 -2.250 1000.000");
  EXPECT_EQ(json_to_string(Json::Value(1.5)), "1.5");
}

TEST_F(locale_test, without_translations_the_texts_stay_english) {
  set_env("LANG", "de_DE.UTF-8");
  locale_set_std_locale();
  EXPECT_EQ(translate_str("Machine halted."), "Machine halted.");
  EXPECT_EQ(locale_info().language, "de");
}

}  // namespace
