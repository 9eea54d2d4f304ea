/*
 * Reduces two equally long series of round figures to medians, spreads and one ratio, stored as
 * counters of the benchmark. The ratios are formed first, while entry i of both series still
 * belongs to the same round, because taking a median reorders the vector it is given.
 */
#include "peer_rounds.h"

#include <algorithm>

namespace {

// Needs at least one value. An even count yields the upper middle one: 4, 1, 3, 2 gives index 2,
// so 3.
double median(std::vector<double>& values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Rounds of 90, 100 and 120 around a median of 100 give 30.
double spread_pct(const std::vector<double>& values, double middle) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return middle > 0 ? (*high - *low) / middle * 100 : 0;
}

}  // namespace

void report_beside_peer(benchmark::State& state, const std::string& figure, std::vector<double> ours,
                        std::vector<double> peer) {
  if (ours.empty() || ours.size() != peer.size()) return state.SkipWithError("the rounds do not pair up");
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(peer[i] > 0 ? ours[i] / peer[i] : 0);
  const double our_median = median(ours);
  const double peer_median = median(peer);
  state.counters[figure] = our_median;
  state.counters["peer_" + figure] = peer_median;
  state.counters[figure + "_spread_pct"] = spread_pct(ours, our_median);
  state.counters["peer_" + figure + "_spread_pct"] = spread_pct(peer, peer_median);
  state.counters[figure + "_ratio"] = median(ratios);
}
