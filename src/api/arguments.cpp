#include "api/arguments.h"

#include "base/botex.h"
#include "machine/zu_registry.h"

#include <fmt/format.h>

const std::string& need(const api_arg& argument, const char* field, std::source_location where) {
  if (!argument) bot_throw(BE_GENERIC, fmt::format("need {}.", field), where.file_name(), static_cast<int>(where.line()));
  return *argument;
}

std::shared_ptr<CZuDevice> device_named(const api_arg& name, std::source_location where) {
  const zu_device_map sites = zu_devices();
  const auto found = sites.find(need(name, "device", where));
  if (found == sites.end()) bot_throw(BE_GENERIC, "wrong device.", where.file_name(), static_cast<int>(where.line()));
  return found->second;
}
