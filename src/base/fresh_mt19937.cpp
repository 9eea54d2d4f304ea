/*
 * Produces the output sequence of std::mt19937 while filling in seeded words only on demand. Each
 * early draw extends m_seeded as far as it needs, twists one word in a local and tempers it, so
 * m_seeded keeps the untwisted words and word 0 stays the seed. Later draws come from a real
 * engine built from that seed.
 */
#include "base/fresh_mt19937.h"

namespace {

constexpr std::uint32_t upper_mask = 0x80000000u;
constexpr std::uint32_t lower_mask = 0x7fffffffu;

std::uint32_t temper(std::uint32_t y) {
  y ^= (y >> std::mt19937::tempering_u) & static_cast<std::uint32_t>(std::mt19937::tempering_d);
  y ^= (y << std::mt19937::tempering_s) & static_cast<std::uint32_t>(std::mt19937::tempering_b);
  y ^= (y << std::mt19937::tempering_t) & static_cast<std::uint32_t>(std::mt19937::tempering_c);
  return y ^ (y >> std::mt19937::tempering_l);
}

}  // namespace

fresh_mt19937::fresh_mt19937(std::uint32_t seed) { m_seeded[0] = seed; }

fresh_mt19937::~fresh_mt19937() = default;

void fresh_mt19937::seed_through(std::size_t index) {
  // Each word derives from the one before, so filling resumes where it stopped: the first draw
  // sets words 1 to 397, the second only 398. The index must stay below 624; the last lazy draw
  // asks for 226 + 397 = 623.
  for (; m_seeded_count <= index; ++m_seeded_count) {
    const std::uint32_t previous = m_seeded[m_seeded_count - 1];
    m_seeded[m_seeded_count] = static_cast<std::uint32_t>(std::mt19937::initialization_multiplier) *
                                   (previous ^ (previous >> (std::mt19937::word_size - 2))) +
                               static_cast<std::uint32_t>(m_seeded_count);
  }
}

fresh_mt19937::result_type fresh_mt19937::operator()() {
  const std::size_t i = m_drawn++;
  if (i < lazy_outputs) {
    seed_through(i + shift_size);
    const std::uint32_t y = (m_seeded[i] & upper_mask) | (m_seeded[i + 1] & lower_mask);
    const std::uint32_t twisted =
        m_seeded[i + shift_size] ^ (y >> 1) ^ ((y & 1u) ? static_cast<std::uint32_t>(std::mt19937::xor_mask) : 0u);
    return temper(twisted);
  }
  // At i = 227 the twist would need word 624, past the seeded state. The engine skips the 227
  // outputs already given, once.
  if (!m_rest) {
    m_rest = std::make_unique<std::mt19937>(m_seeded[0]);
    m_rest->discard(i);
  }
  return (*m_rest)();
}
