#include "vision/api_mercurius.h"

#include "base/botex.h"

#include <fmt/format.h>

#include <memory>

constinit api_mercurius_t api_mercurius;

namespace {

// The loaded library, kept until api_mercurius_unload or the end of the process.
std::unique_ptr<boost::dll::shared_library> library;

}  // namespace

void mercurius_unbound(const char* entry) {
  BOT_THROW(BE_GENERIC, fmt::format("{} of GxIAPI.DLL is not bound.", entry));
}

bool api_mercurius_load() {
  std::unique_ptr<boost::dll::shared_library> loaded =
      dll_load_complete("GxIAPI.DLL", "GxIAPI.DLL", mercurius_entry_names);
#define MERCURIUS_BIND(name, result, parameters) api_mercurius.name.bind(&loaded->get<result parameters>(#name));
  MERCURIUS_ENTRIES(MERCURIUS_BIND)
#undef MERCURIUS_BIND
  library = std::move(loaded);
  return true;
}

void api_mercurius_unload() {
  // No slot may point into a library that is gone; a late call gets the unbound error instead.
#define MERCURIUS_UNBIND(name, result, parameters) api_mercurius.name.unbind();
  MERCURIUS_ENTRIES(MERCURIUS_UNBIND)
#undef MERCURIUS_UNBIND
  library.reset();
}
