// Fuzz target of the text-to-number conversions (base/utils.h): conv::stoi, stol, stoll and stod
// against the standard functions on the same text, where the two must agree. Where the standard
// function gives a value (within 32 bits for stoi and stol, as `int` and `long` are 32-bit here)
// ours gives the same value and uses the same number of characters; where it fails, or gives a
// value beyond 32 bits, ours fails with the documented exception and text. A base outside 0 and
// 2 to 36, for which the standard functions have no defined answer, is an invalid argument.
//
// The input is the text; its first byte also picks one more base to try beside 10, 0 and 16.
#include "fuzz_support.h"

#include "base/utils.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// What a conversion gave: a value and the characters used, or the kind and text of its failure.
struct outcome {
  enum kind_t { value, invalid, out_of_range } kind = value;
  std::int64_t integer = 0;
  std::uint64_t double_bits = 0;  // NaNs of any payload compare equal (see of_double)
  std::size_t used = 0;
  std::string text;
  bool operator==(const outcome&) const = default;
};

outcome failure(outcome::kind_t kind, std::string text = {}) {
  outcome result;
  result.kind = kind;
  result.text = std::move(text);
  return result;
}

template <class Convert>
outcome run(Convert convert) {
  outcome result;
  try {
    convert(result);
  } catch (const std::invalid_argument& e) {
    result = failure(outcome::invalid, e.what());
  } catch (const std::out_of_range& e) {
    result = failure(outcome::out_of_range, e.what());
  } catch (const std::exception& e) {
    fuzz_fault("a conversion threw neither invalid_argument nor out_of_range", e.what());
  }
  return result;
}

std::uint64_t bits_of(double value) {
  return std::isnan(value) ? std::numeric_limits<std::uint64_t>::max() : std::bit_cast<std::uint64_t>(value);
}

// The standard's outcome as ours must be: the same, with our texts on failure.
outcome expected_of(outcome standard, const std::string& name) {
  if (standard.kind == outcome::invalid) standard.text = "invalid " + name + " argument";
  if (standard.kind == outcome::out_of_range) standard.text = name + " argument out of range";
  return standard;
}

void check(const std::string& call, const outcome& ours, const outcome& expected, const std::string& text) {
  if (ours == expected) return;
  auto describe = [](const outcome& o) {
    return "kind " + std::to_string(o.kind) + ", integer " + std::to_string(o.integer) + ", double bits " +
           std::to_string(o.double_bits) + ", used " + std::to_string(o.used) + ", text \"" + o.text + "\"";
  };
  fuzz_fault(call + " disagrees with the standard function",
             "text of " + std::to_string(text.size()) + " bytes\nours:     " + describe(ours) +
                 "\nexpected: " + describe(expected));
}

bool valid_base(int base) { return base == 0 || (base >= 2 && base <= 36); }

// One row per integer conversion: ours, the standard one (of a type at least as wide) and the range.
struct integer_conversion {
  const char* name;
  std::int64_t (*ours)(const std::string&, std::size_t*, int);
  std::int64_t (*standard)(const std::string&, std::size_t*, int);
  std::int64_t low;
  std::int64_t high;
};

constexpr std::int64_t int32_low = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32_high = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t int64_low = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64_high = std::numeric_limits<std::int64_t>::max();

const integer_conversion integer_conversions[] = {
    {"stoi", [](const std::string& t, std::size_t* i, int b) -> std::int64_t { return conv::stoi(t, i, b); },
     [](const std::string& t, std::size_t* i, int b) -> std::int64_t { return std::stoi(t, i, b); }, int32_low,
     int32_high},
    {"stol", [](const std::string& t, std::size_t* i, int b) -> std::int64_t { return conv::stol(t, i, b); },
     [](const std::string& t, std::size_t* i, int b) -> std::int64_t { return std::stol(t, i, b); }, int32_low,
     int32_high},
    {"stoll", [](const std::string& t, std::size_t* i, int b) -> std::int64_t { return conv::stoll(t, i, b); },
     [](const std::string& t, std::size_t* i, int b) -> std::int64_t { return std::stoll(t, i, b); }, int64_low,
     int64_high},
};

void check_integer(const integer_conversion& conversion, const std::string& text, int base) {
  const std::string call = std::string("conv::") + conversion.name + " in base " + std::to_string(base);
  const outcome ours = run([&](outcome& o) { o.integer = conversion.ours(text, &o.used, base); });
  if (!valid_base(base)) {
    check(call, ours, expected_of(failure(outcome::invalid), conversion.name), text);
    return;
  }
  outcome standard = run([&](outcome& o) { o.integer = conversion.standard(text, &o.used, base); });
  // A value that fits the standard's wider type but not ours is out of our range.
  if (standard.kind == outcome::value && (standard.integer < conversion.low || standard.integer > conversion.high))
    standard = failure(outcome::out_of_range);
  check(call, ours, expected_of(standard, conversion.name), text);
}

void check_double(const std::string& text) {
  auto as_outcome = [](double (*convert)(const std::string&, std::size_t*), const std::string& t) {
    return run([&](outcome& o) { o.double_bits = bits_of(convert(t, &o.used)); });
  };
  const outcome ours = as_outcome([](const std::string& t, std::size_t* i) { return conv::stod(t, i); }, text);
  const outcome standard = as_outcome([](const std::string& t, std::size_t* i) { return std::stod(t, i); }, text);
  check("conv::stod", ours, expected_of(standard, "stod"), text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // -1 to 38: every valid base and the invalid ones on either side.
  const int chosen_base = size == 0 ? 10 : static_cast<int>(data[0] % 40) - 1;
  for (const auto& conversion : integer_conversions)
    for (int base : {10, 0, 16, chosen_base}) check_integer(conversion, text, base);
  check_double(text);
  return 0;
}
