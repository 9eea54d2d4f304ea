// Loading a vendor library by name when it cannot be loaded: the number and the words of the
// refusal come from the one source, the loader's error.
#include "base/botex.h"
#include "base/dll_slot.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

namespace {

using dll_slot_test = temp_env_test;

std::string refusal_of(const std::string& file) {
  try {
    dll_load_complete(file.c_str(), "vendor.dll", {});
  } catch (const botex& e) {
    return botex_info_of(e)["info"].asString();
  }
  return "loaded";
}

TEST_F(dll_slot_test, a_library_that_is_not_there_is_refused_with_the_systems_number_for_it) {
  const std::string file = (root / "vendor.so").string();
  EXPECT_EQ(refusal_of(file), "vendor.dll is not found! code(" + std::to_string(ENOENT) + "), message(" + file +
                                  ": cannot open shared object file: " + std::generic_category().message(ENOENT) +
                                  ")");
}

TEST_F(dll_slot_test, a_file_that_is_no_library_is_refused_with_the_loaders_words_and_no_number) {
  const std::string file = (root / "vendor.so").string();
  std::ofstream(file) << std::string(256, 'x');
  const std::string refusal = refusal_of(file);
  EXPECT_EQ(refusal.rfind("vendor.dll is not found! code(0), message(" + file + ": ", 0), 0u) << refusal;
}

}  // namespace
