// The freshly seeded engine against std::mt19937: the same raw outputs, before and after the
// hand-over to a full generator, and the same draws of the distributions the simulated card uses,
// over many seeds and the bounds where the integer distribution rejects draws.
#include "base/fresh_mt19937.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

// Edge seeds first, then a spread over the whole 32-bit range.
std::vector<std::uint32_t> sample_seeds(std::size_t spread) {
  std::vector<std::uint32_t> seeds{0u, 1u, 2u, 5489u, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu};
  for (std::size_t i = 0; i < spread; ++i) seeds.push_back(static_cast<std::uint32_t>(i * 2654435761u + 12345u));
  return seeds;
}

// Counts the outputs a distribution takes, to show that a bound makes it draw again.
template <typename Engine>
struct counting {
  using result_type = typename Engine::result_type;
  static constexpr result_type min() { return Engine::min(); }
  static constexpr result_type max() { return Engine::max(); }
  result_type operator()() {
    ++calls;
    return engine();
  }
  Engine engine;
  std::size_t calls = 0;
};

}  // namespace

TEST(fresh_mt19937_test, gives_the_outputs_of_std_mt19937_across_the_hand_over) {
  // 700 outputs pass the 227 worked out lazily and the 624 of the first full twist.
  for (const std::uint32_t seed : sample_seeds(40)) {
    std::mt19937 reference(seed);
    fresh_mt19937 fresh(seed);
    for (int i = 0; i < 700; ++i) ASSERT_EQ(fresh(), reference()) << "seed " << seed << " output " << i;
  }
}

TEST(fresh_mt19937_test, gives_the_draws_of_uniform_int_distribution_for_every_bound) {
  struct bound_case {
    std::uint32_t upper;
    bool rejects;  // whether some seed makes the distribution draw more than once
  };
  const bound_case cases[] = {
      {std::numeric_limits<std::uint32_t>::max(), false},  // the whole range: the raw output
      {0u, false},
      {1u, false},
      {999u, false},
      {1500000000u, true},  // 2^32 mod (upper + 1) is large: about every third draw is thrown away
      {2147483647u, false},
      {3000000000u, true},
  };
  for (const bound_case& row : cases) {
    std::size_t most_calls = 0;
    for (const std::uint32_t seed : sample_seeds(2000)) {
      counting<std::mt19937> reference{std::mt19937(seed)};
      counting<fresh_mt19937> fresh{fresh_mt19937(seed)};
      std::uniform_int_distribution<std::uint32_t> reference_draw(0, row.upper);
      std::uniform_int_distribution<std::uint32_t> fresh_draw(0, row.upper);
      for (int i = 0; i < 3; ++i)
        ASSERT_EQ(fresh_draw(fresh), reference_draw(reference)) << "upper " << row.upper << " seed " << seed;
      ASSERT_EQ(fresh.calls, reference.calls);
      most_calls = std::max(most_calls, fresh.calls);
    }
    EXPECT_EQ(most_calls > 3, row.rejects) << "upper " << row.upper;
  }
}

TEST(fresh_mt19937_test, gives_the_draws_of_uniform_real_distribution) {
  for (const std::uint32_t seed : sample_seeds(500)) {
    std::mt19937 reference(seed);
    fresh_mt19937 fresh(seed);
    std::uniform_real_distribution<double> reference_draw(0.0, 1.0);
    std::uniform_real_distribution<double> fresh_draw(0.0, 1.0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(fresh_draw(fresh), reference_draw(reference)) << "seed " << seed;
  }
}
