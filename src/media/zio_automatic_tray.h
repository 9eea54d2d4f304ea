// The automatic tray stacker: the main tray of a machine whose stacker swaps a used-up tray for the
// next one by itself, driven through one digital output and watched through one digital input.
//
// The stacker and the electric tape feeders in speak one step language: digit runs are pauses in
// milliseconds, "H" drives the output high and "L" low; split_step_tokens is its one reader.
// Stateless; any thread.
#pragma once

#include <string>
#include <vector>

// The tokens of a step text: every maximal run of decimal digits is one token, every other
// character (blanks and commas included) a token of its own, in order.
std::vector<std::string> split_step_tokens(const std::string& text);
