#include "options_fixture.h"

#include "base/botex.h"
#include "store/settings.h"

#include <stdexcept>

void options_test::SetUp() {
  settings_file_test::SetUp();
  open_settings("tx50");
  settings_rollback(0);
  m_listening = sig_options_update.connect([this](std::vector<std::string> names) { signals.push_back(names); });
}

void options_test::TearDown() {
  m_listening.disconnect();
  machine_io_set_project_source(nullptr);
  settings_file_test::TearDown();
}

const option_descriptor& options_test::row(const char* name) {
  const auto* found = option_find(name);
  if (!found) throw std::logic_error(std::string("no option ") + name);
  return *found;
}

Json::Value json_names(std::initializer_list<const char*> names) {
  Json::Value array(Json::arrayValue);
  for (const char* name : names) array.append(name);
  return array;
}
