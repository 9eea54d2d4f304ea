#include "options/labeled_keys.h"

#include "store/settings.h"

#include <boost/algorithm/string/erase.hpp>

#include <algorithm>

namespace {

// Appends the part without its '&', the separator of the key, in runs rather than byte by byte.
void append_without_ampersands(std::string& key, const std::string& part) {
  for (std::size_t from = 0; from <= part.size();) {
    const auto ampersand = std::min(part.find('&', from), part.size());
    key.append(part, from, ampersand - from);
    from = ampersand + 1;
  }
}

}  // namespace

std::string machine_io_label_in_force() {
  return settings_get_string(machine_io_label_setting, machine_io_label_default);
}

std::string labeled_key(const std::string& stem, const std::string& label) {
  std::string key;
  key.reserve(stem.size() + 1 + label.size());
  append_without_ampersands(key, stem);
  key += '&';
  append_without_ampersands(key, label);
  return key;
}

std::string join_with_dot(const std::vector<std::string>& parts) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += '.';
    joined += boost::erase_all_copy(parts[i], ".");
  }
  return joined;
}

std::int64_t get_labeled_int64(const std::string& stem, std::int64_t fallback) {
  const auto for_all = settings_get_int64(labeled_key(stem, "*"), fallback);
  return settings_get_int64(labeled_key(stem, machine_io_label_in_force()), for_all);
}

std::int32_t get_labeled_int(const std::string& stem, std::int32_t fallback) {
  const auto for_all = static_cast<std::int32_t>(settings_get_int64(labeled_key(stem, "*"), fallback));
  return static_cast<std::int32_t>(settings_get_int64(labeled_key(stem, machine_io_label_in_force()), for_all));
}

double get_labeled_double(const std::string& stem, double fallback) {
  const auto for_all = settings_get_double(labeled_key(stem, "*"), fallback);
  return settings_get_double(labeled_key(stem, machine_io_label_in_force()), for_all);
}

std::string get_labeled_string(const std::string& stem, const std::string& fallback) {
  const auto for_all = settings_get_string(labeled_key(stem, "*"), fallback);
  return settings_get_string(labeled_key(stem, machine_io_label_in_force()), for_all);
}

bool get_labeled_bool(const std::string& stem, bool fallback) { return get_labeled_int64(stem, fallback ? 1 : 0) != 0; }

void set_labeled_int64(const std::string& stem, std::int64_t value) {
  settings_set_int64(labeled_key(stem, "*"), value);
  settings_set_int64(labeled_key(stem, machine_io_label_in_force()), value);
}

void set_labeled_int(const std::string& stem, std::int32_t value) { set_labeled_int64(stem, value); }

void set_labeled_double(const std::string& stem, double value) {
  settings_set_double(labeled_key(stem, "*"), value);
  settings_set_double(labeled_key(stem, machine_io_label_in_force()), value);
}

void set_labeled_string(const std::string& stem, const std::string& value) {
  settings_set_string(labeled_key(stem, "*"), value);
  settings_set_string(labeled_key(stem, machine_io_label_in_force()), value);
}

void set_labeled_bool(const std::string& stem, bool value) { set_labeled_int64(stem, value ? 1 : 0); }
