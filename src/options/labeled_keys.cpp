#include "options/labeled_keys.h"

#include "store/settings.h"

#include <boost/algorithm/string/erase.hpp>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// Appends the part without the separator of the key, in runs rather than byte by byte.
void append_without(std::string& key, std::string_view part, char separator) {
  for (std::size_t from = 0; from <= part.size();) {
    const auto found = std::min(part.find(separator, from), part.size());
    key.append(part, from, found - from);
    from = found + 1;
  }
}

// The label's characters (UTF-8 sequences) up to the limit and one more, or nothing when it holds a
// control character (C0, DEL, or C1 as U+0080 to U+009F).
std::optional<std::size_t> characters_of_label(const std::string& label) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < label.size() && characters <= machine_io_label_limit; ++i) {
    const auto byte = static_cast<unsigned char>(label[i]);
    if (byte < 0x20 || byte == 0x7f) return std::nullopt;
    if (byte == 0xc2 && i + 1 < label.size()) {
      const auto next = static_cast<unsigned char>(label[i + 1]);
      if (next >= 0x80 && next < 0xa0) return std::nullopt;
    }
    if ((byte & 0xc0) != 0x80) ++characters;
  }
  return characters;
}

// Which labels' keys the store keeps in memory: the label in force and all labels, in the forms
// the two kinds of key give them.
struct labels_kept {
  std::string labeled;  // the label part of "<stem>&<label>"
  std::string dotted;   // the label part of "io.<label>.io"
};

// A per-label key has exactly one "&", before its label (the stem loses its own); a medium-flow key
// names its label between "io." and the next ".".
bool key_of_label_given_up(const std::string& key, const labels_kept& kept) {
  if (const auto ampersand = key.find('&'); ampersand != std::string::npos) {
    if (key.find('&', ampersand + 1) != std::string::npos) return false;
    const std::string_view label(key.data() + ampersand + 1, key.size() - ampersand - 1);
    return label != "*" && label != kept.labeled;
  }
  constexpr std::string_view flow_head = "io.", flow_tail = ".io";
  if (key.size() < flow_head.size() + flow_tail.size() || !key.starts_with(flow_head) || !key.ends_with(flow_tail))
    return false;
  const std::string_view label(key.data() + flow_head.size(), key.find('.', flow_head.size()) - flow_head.size());
  return label != kept.dotted;
}

}  // namespace

// Read on every set of a per-label option: the key and the default are made once.
std::string machine_io_label_in_force() {
  static const std::string key(machine_io_label_setting), fallback(machine_io_label_default);
  return settings_get_string(key, fallback);
}

bool machine_io_label_acceptable(const std::string& label) {
  const auto characters = characters_of_label(label);
  return characters && *characters <= machine_io_label_limit;
}

void forget_keys_of_other_labels() {
  const std::string in_force = machine_io_label_in_force();
  const labels_kept kept{labeled_key("", in_force).substr(1), boost::erase_all_copy(in_force, ".")};
  settings_forget([&](const std::string& key) { return key_of_label_given_up(key, kept); });
}

std::string labeled_key(const std::string& stem, const std::string& label) {
  std::string key;
  key.reserve(stem.size() + 1 + label.size());
  append_without(key, stem, '&');
  key += '&';
  append_without(key, label, '&');
  return key;
}

std::string join_with_dot(std::initializer_list<std::string_view> parts) {
  std::string joined;
  bool first = true;
  for (const std::string_view part : parts) {
    if (!std::exchange(first, false)) joined += '.';
    append_without(joined, part, '.');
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
