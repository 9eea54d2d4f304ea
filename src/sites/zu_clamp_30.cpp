#include "sites/zu_clamp_30.h"

#include "base/botex.h"
#include "machine/zu_registry.h"
#include "sites/fp0r.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

constexpr int every_clamp_on = 9;
constexpr int every_clamp_off = 10;
constexpr int off_offset = 10;

std::shared_ptr<CFP0R> link_for(const std::string& name) {
  const std::shared_ptr<CFP0R> link = zu_fp0r();
  if (!link) BOT_THROW(BE_GENERIC, "No PLC link for " + name);
  return link;
}

}  // namespace

const std::map<std::string, int>& clamp_index() {
  static const std::map<std::string, int> numbers = {
      {"Clamp_A1", 1}, {"Clamp_B1", 2}, {"Clamp_C1", 3}, {"Clamp_D1", 4},
      {"Clamp_A2", 5}, {"Clamp_B2", 6}, {"Clamp_C2", 7}, {"Clamp_D2", 8},
  };
  return numbers;
}

CZuClamp_30::CZuClamp_30(std::string name) : CZuClamp(std::move(name)) {
  const auto found = clamp_index().find(Name());
  if (found == clamp_index().end()) BOT_THROW(BE_GENERIC, "Unknown clamp: " + Name());
  m_number = found->second;
}

CZuClamp_30::~CZuClamp_30() = default;

int CZuClamp_30::Open() {
  const std::shared_ptr<CFP0R> link = link_for(Name());
  m_status.disconnect();
  m_status = link->sig_status.connect([state = m_state, number = m_number](const char* data, unsigned length) {
    take_report(*state, number, data, length);
  });
  return 0;
}

int CZuClamp_30::Close() {
  m_status.disconnect();
  return 0;
}

bool CZuClamp_30::IsOn() {
  const std::lock_guard lock(m_state->mutex);
  return m_state->on;
}

void CZuClamp_30::Wait() {
  const std::lock_guard lock(m_state->mutex);
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::seconds(1));
}

void CZuClamp_30::Switch(bool on) {
  const auto byte = static_cast<std::int8_t>(m_number + (on ? 0 : off_offset));
  if (byte == 0 || byte >= 19) throw std::runtime_error(fmt::format("wired value ({})", static_cast<char>(byte)));
  const char command = static_cast<char>(byte);
  link_for(Name())->write(&command, 1);
}

void CZuClamp_30::take_report(reported_state& state, int number, const char* data, unsigned length) {
  for (unsigned i = 0; i < length; ++i) {
    const int byte = static_cast<unsigned char>(data[i]);
    if (byte == number || byte == every_clamp_on) {
      const std::lock_guard lock(state.mutex);
      state.on = true;
    } else if (byte - off_offset == number || byte == every_clamp_off) {
      const std::lock_guard lock(state.mutex);
      state.on = false;
    }
  }
}
