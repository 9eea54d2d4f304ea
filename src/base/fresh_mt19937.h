// The draws of a Mersenne Twister seeded afresh for one or two outputs: the simulated card's sensor
// reads and probes seed a new std::mt19937 with the clock at every read. This engine gives exactly
// the outputs std::mt19937 gives for the same seed, with any standard distribution, but works out
// only the state words they need: output i of a freshly seeded generator depends on seeded words
// i, i + 1 and i + 397 alone, so the first outputs cost about 400 seeding steps instead of seeding
// and twisting all 624 words. Past the first 227 outputs it hands over to a real std::mt19937.
//
// A value type of one thread; no shared state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>

class fresh_mt19937 {
public:
  using result_type = std::mt19937::result_type;
  static constexpr result_type min() { return std::mt19937::min(); }
  static constexpr result_type max() { return std::mt19937::max(); }

  explicit fresh_mt19937(std::uint32_t seed);
  ~fresh_mt19937();

  result_type operator()();

private:
  static constexpr std::size_t state_size = std::mt19937::state_size;
  static constexpr std::size_t shift_size = std::mt19937::shift_size;
  // The outputs that the first twist of the state makes from seeded words alone.
  static constexpr std::size_t lazy_outputs = state_size - shift_size;

  void seed_through(std::size_t index);

  std::array<std::uint32_t, state_size> m_seeded;  // words [0, m_seeded_count) are set
  std::size_t m_seeded_count = 1;
  std::size_t m_drawn = 0;
  std::unique_ptr<std::mt19937> m_rest;  // the outputs from lazy_outputs on
};
