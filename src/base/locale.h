// Translations: installs, once at start, the process-wide locale that carries the program's
// message catalogue (gettext catalogues of the domain "zubal" below <home>/translations), so that
// translate_str returns the operator's language. Before the install, and for any text or language
// without a catalogue, translate_str returns the English text.
//
// The boot calls locale_set_std_locale and then locale_info on the main thread before any other
// thread exists; the global locale never changes afterwards, so lookups need no lock.
#pragma once

#include <string>
#include <vector>

struct locale_info_t {
  std::string language;
  std::string country;
  std::string encoding;
  std::string name;
  std::string variant;
};

// The operator's locale name without encoding, from LC_ALL, else LC_MESSAGES, else LANG
// ("de_DE" for "de_DE.UTF-8"); "C" when none is set.
std::string locale_user_name();
// Builds the locale "<user name>.utf8" with the catalogue and installs it as the global locale.
void locale_set_std_locale();
// The description of the global locale, also written to the log; all empty for a locale that
// carries no catalogue information (the classic one).
locale_info_t locale_info();

// The translation of a user text in the global locale's catalogue, or the text itself; any thread.
std::string translate_str(const std::string& text);
// The translated format with {1}, {2}, ... filled by the catalogue's formatter in the global locale;
// the arguments themselves are not translated. Any thread.
std::string translate_format(const std::string& format, const std::vector<std::string>& arguments);
