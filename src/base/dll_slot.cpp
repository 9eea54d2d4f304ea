#include "base/dll_slot.h"

#include "base/botex.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// The system error number that the loader's text ends with: it writes "<file>: <reason>: <the
// system's text for the number>" when a system error stopped it, so a missing file ends with the
// text of ENOENT. 0 when it names none (a file that is no library, say).
int loader_error_number(std::string_view reason) {
  constexpr int last_number = 4095;
  for (int number = 1; number <= last_number; ++number)
    if (reason.ends_with(": " + std::generic_category().message(number))) return number;
  return 0;
}

}  // namespace

std::unique_ptr<boost::dll::shared_library> dll_load_complete(const char* file, const char* shown,
                                                              std::span<const char* const> names) {
  boost::dll::fs::error_code error;
  auto loaded = std::make_unique<boost::dll::shared_library>(
      file, boost::dll::load_mode::search_system_folders | boost::dll::load_mode::rtld_now, error);
  if (error) {
    // The loader's own text says what is missing or wrong, and its number is the one that text
    // ends with; the facility's code says only "bad file" and goes with its own text alone.
    const char* reason = dlerror();
    const std::string text = reason ? reason : error.message();
    const int number = reason ? loader_error_number(text) : error.value();
    BOT_THROW(BE_GENERIC, fmt::format("{} is not found! code({}), message({})", shown, number, text));
  }
  if (!loaded->is_loaded()) BOT_THROW(BE_GENERIC, fmt::format("{} is not loaded!", shown));

  std::vector<std::string> missing;
  for (const char* name : names)
    if (!loaded->has(name)) missing.emplace_back(name);
  if (!missing.empty())
    BOT_THROW(BE_GENERIC, fmt::format("{} lacks the entry points: {}.", shown, fmt::join(missing, ", ")));
  return loaded;
}
