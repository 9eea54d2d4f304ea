#include "options/labeled_keys.h"

#include "store/settings.h"

#include <boost/algorithm/string/erase.hpp>

#include <algorithm>
#include <functional>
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

// "<stem>&", the head of every labeled key of the stem.
std::string key_head(std::string_view stem) {
  std::string head;
  head.reserve(stem.size() + 1);
  append_without(head, stem, '&');
  head += '&';
  return head;
}

// "<stem>&<label>" of the head "<stem>&".
void append_label(std::string& head, std::string_view label) {
  if (const auto size = head.size() + label.size(); size > head.capacity()) head.reserve(size);
  append_without(head, label, '&');
}

// The all-labels key of a stem, and the head of its key of a label: the stem is scanned once for
// both.
struct stem_keys {
  std::string head;
  std::string for_all;
};

stem_keys keys_of(std::string_view stem) {
  stem_keys keys{key_head(stem), {}};
  keys.for_all.reserve(keys.head.size() + 1);
  keys.for_all = keys.head;
  keys.for_all += '*';
  return keys;
}

// "<stem>&*" with the default, then the key of the label over that result. Narrow turns the
// all-labels value into the default of the second read as the caller's type takes it.
template <class T, class Narrow = std::identity>
T get_labeled(T (*get)(const std::string&, const T&), std::string_view stem, const T& fallback,
              std::string_view label, Narrow narrow = {}) {
  auto [key, for_all] = keys_of(stem);
  const T all = narrow(get(for_all, fallback));
  append_label(key, label);
  return narrow(get(key, all));
}

// The value under "<stem>&*", then under the key of the label in force, in one call of the store,
// each key moved into its queued write.
template <class T>
void set_labeled(void (*set)(std::string&&, std::string&&, const T&), std::string_view stem, const T& value) {
  auto [key, for_all] = keys_of(stem);
  append_label(key, machine_io_label_in_force());
  set(std::move(for_all), std::move(key), value);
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

std::string labeled_key(std::string_view stem, std::string_view label) {
  std::string key = key_head(stem);
  append_label(key, label);
  return key;
}

std::string join_with_dot(std::initializer_list<std::string_view> parts) {
  std::string joined;
  bool first = true;
  for (const std::string_view part : parts) {
    if (!std::exchange(first, false)) joined += '.';
    append_without_dots(joined, part);
  }
  return joined;
}

void append_without_dots(std::string& key, std::string_view part) { append_without(key, part, '.'); }

std::int64_t get_labeled_int64(std::string_view stem, std::int64_t fallback) {
  return get_labeled_int64(stem, fallback, machine_io_label_in_force());
}

std::int64_t get_labeled_int64(std::string_view stem, std::int64_t fallback, std::string_view label) {
  return get_labeled(settings_get_int64, stem, fallback, label);
}

std::int32_t get_labeled_int(std::string_view stem, std::int32_t fallback) {
  const auto as_int = [](std::int64_t value) -> std::int64_t { return static_cast<std::int32_t>(value); };
  return static_cast<std::int32_t>(
      get_labeled<std::int64_t>(settings_get_int64, stem, fallback, machine_io_label_in_force(), as_int));
}

double get_labeled_double(std::string_view stem, double fallback) {
  return get_labeled(settings_get_double, stem, fallback, machine_io_label_in_force());
}

std::string get_labeled_string(std::string_view stem, const std::string& fallback) {
  return get_labeled(settings_get_string, stem, fallback, machine_io_label_in_force());
}

bool get_labeled_bool(std::string_view stem, bool fallback) {
  return get_labeled_bool(stem, fallback, machine_io_label_in_force());
}

bool get_labeled_bool(std::string_view stem, bool fallback, std::string_view label) {
  return get_labeled_int64(stem, fallback ? 1 : 0, label) != 0;
}

void set_labeled_int64(std::string_view stem, std::int64_t value) { set_labeled(settings_set_int64, stem, value); }

void set_labeled_int(std::string_view stem, std::int32_t value) { set_labeled_int64(stem, value); }

void set_labeled_double(std::string_view stem, double value) { set_labeled(settings_set_double, stem, value); }

void set_labeled_string(std::string_view stem, const std::string& value) {
  set_labeled(settings_set_string, stem, value);
}

void set_labeled_bool(std::string_view stem, bool value) { set_labeled_int64(stem, value ? 1 : 0); }
