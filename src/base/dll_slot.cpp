#include "base/dll_slot.h"

#include "base/botex.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <vector>

std::unique_ptr<boost::dll::shared_library> dll_load_complete(const char* file, const char* shown,
                                                              std::span<const char* const> names) {
  boost::dll::fs::error_code error;
  auto loaded = std::make_unique<boost::dll::shared_library>(
      file, boost::dll::load_mode::search_system_folders | boost::dll::load_mode::rtld_now, error);
  if (error) {
    // The loader's own text says what is missing or wrong; the error code alone says "bad file".
    const char* reason = dlerror();
    BOT_THROW(BE_GENERIC, fmt::format("{} is not found! code({}), message({})", shown, error.value(),
                                      reason ? reason : error.message()));
  }
  if (!loaded->is_loaded()) BOT_THROW(BE_GENERIC, fmt::format("{} is not loaded!", shown));

  std::vector<std::string> missing;
  for (const char* name : names)
    if (!loaded->has(name)) missing.emplace_back(name);
  if (!missing.empty())
    BOT_THROW(BE_GENERIC, fmt::format("{} lacks the entry points: {}.", shown, fmt::join(missing, ", ")));
  return loaded;
}
