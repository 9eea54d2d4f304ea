#include "vision/api_hv1351.h"

#include "base/botex.h"

#include <fmt/format.h>

#include <memory>

constinit api_hv1351_t api_hv1351;

namespace {

// The loaded library, kept until api_hv1351_unload or the end of the process.
std::unique_ptr<boost::dll::shared_library> library;

}  // namespace

void hv1351_unbound(const char* entry) {
  BOT_THROW(BE_GENERIC, fmt::format("{} of HVDAILT.DLL is not bound.", entry));
}

bool api_hv1351_load() {
  std::unique_ptr<boost::dll::shared_library> loaded =
      dll_load_complete("HVDAILT.DLL", "HVDAILT.DLL", hv1351_entry_names);
#define HV1351_BIND(name, result, parameters) api_hv1351.name.bind(&loaded->get<result parameters>(#name));
  HV1351_ENTRIES(HV1351_BIND)
#undef HV1351_BIND
  library = std::move(loaded);
  return true;
}

void api_hv1351_unload() {
  // No slot may point into a library that is gone; a late call gets the unbound error instead.
#define HV1351_UNBIND(name, result, parameters) api_hv1351.name.unbind();
  HV1351_ENTRIES(HV1351_UNBIND)
#undef HV1351_UNBIND
  library.reset();
}
