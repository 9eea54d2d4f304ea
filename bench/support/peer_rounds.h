// A figure of ours measured beside the same figure of a peer in alternating rounds of one run, so
// that the load of a shared machine falls on both alike: the medians, the spreads and the ratio,
// as counters of the benchmark. The ratio is the median of the ratios of neighbouring rounds, which
// met the same load.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// The counters "<figure>", "peer_<figure>" (the medians), "<figure>_spread_pct" and
// "peer_<figure>_spread_pct" (the range of the rounds over the median, in per cent) and
// "<figure>_ratio" (ours over the peer's: above 1 is better for a rate, worse for a cost). Round i
// of ours ran next to round i of the peer.
void report_beside_peer(benchmark::State& state, const std::string& figure, std::vector<double> ours,
                        std::vector<double> peer);
