#include "media/zio_automatic_tray.h"

std::vector<std::string> split_step_tokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digits += c;
      continue;
    }
    if (!digits.empty()) tokens.push_back(std::move(digits));
    digits.clear();
    tokens.emplace_back(1, c);
  }
  if (!digits.empty()) tokens.push_back(std::move(digits));
  return tokens;
}
