/*
 * Derives a locale name from the environment, builds a Boost.Locale locale with the message
 * catalogue from it and makes that the process-wide one. The lookups keep no state of their own:
 * each takes a fresh std::locale(), which is a copy of the global locale, so what they return
 * depends on whether locale_set_std_locale has already run.
 */
#include "base/locale.h"

#include "base/debug.h"
#include "base/paths.h"

#include <boost/locale/format.hpp>
#include <boost/locale/generator.hpp>
#include <boost/locale/info.hpp>
#include <boost/locale/message.hpp>

#include <cstdlib>
#include <locale>
#include <vector>

namespace {

// The facet is tested first because std::use_facet throws std::bad_cast for a locale that lacks
// it; such a locale gives five empty strings.
locale_info_t describe(const std::locale& locale) {
  if (!std::has_facet<boost::locale::info>(locale)) return {};
  const auto& info = std::use_facet<boost::locale::info>(locale);
  return {info.language(), info.country(), info.encoding(), info.name(), info.variant()};
}

void log_description(const std::string& locale_name, const locale_info_t& info) {
  BOT_LOG(debug) << "locale: " << locale_name;
  BOT_LOG(debug) << "language: " << info.language;
  BOT_LOG(debug) << "country: " << info.country;
  BOT_LOG(debug) << "encoding: " << info.encoding;
  BOT_LOG(debug) << "name: " << info.name;
  BOT_LOG(debug) << "variant: " << info.variant;
}

}  // namespace

std::string locale_user_name() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // A variable that is set but empty counts as unset, so the next one is tried.
    if (!value || !*value) continue;
    std::string name(value);
    // "de_DE.UTF-8@euro" keeps its variant: "de_DE@euro".
    const auto dot = name.find('.');
    // Without an "@" the count comes from npos and erase stops at the end of the string:
    // "de_DE.UTF-8" becomes "de_DE".
    if (dot != std::string::npos) name.erase(dot, name.find('@', dot) - dot);
    return name;
  }
  return "C";
}

void locale_set_std_locale() {
  scope_tracer tracer("locale_set_std_locale");
  boost::locale::generator generator;
  generator.add_messages_path((path_system() / "translations").string());
  generator.add_messages_domain("zubal");
  const std::string user_name = locale_user_name();
  std::string name = user_name;
  const auto at = name.find('@');
  // The encoding belongs before the variant: "de_DE@euro" becomes "de_DE.utf8@euro", and "C"
  // becomes "C.utf8".
  name.insert(at == std::string::npos ? name.size() : at, ".utf8");
  const std::locale locale = generator(name);
  if (std::has_facet<boost::locale::info>(locale)) log_description(user_name, describe(locale));
  std::locale::global(locale);
}

locale_info_t locale_info() {
  const std::locale global;
  if (!std::has_facet<boost::locale::info>(global)) return {};
  const locale_info_t info = describe(global);
  log_description(global.name(), info);
  return info;
}

std::string translate_str(const std::string& text) {
  // A locale without a message catalogue (the classic one before the translations are set up)
  // gives the text back unchanged.
  try {
    return boost::locale::translate(text).str(std::locale());
  } catch (const std::exception&) {
    return text;
  }
}

std::string translate_format(const std::string& format, const std::vector<std::string>& arguments) {
  boost::locale::format message(translate_str(format));
  // The formatter keeps references to its arguments until str() runs, so they must be elements of
  // the vector and not temporaries.
  for (const auto& argument : arguments) message % argument;
  return message.str(std::locale());
}
