#include "sites/socket_ords.h"

#include "base/botex.h"
#include "options/options.h"

#include <cmath>
#include <utility>

namespace {

// Sockets nearer than this in the coordinate tested count as taught on top of each other.
constexpr double least_distance = 1.0;

struct ords_test {
  const char* first;
  const char* second;
  double zu_point_t::*coordinate;
  const char* label;
  const char* request;
};

// In the order they are tried; the first that fails is raised.
constexpr ords_test ords_tests[] = {
    {"S1", "S2", &zu_point_t::y, "S1.y </> S2.y", "Please redo positioning with S1 / S2 @:"},
    {"S1", "S3", &zu_point_t::x, "S1.x </> S2.x", "Please redo positioning with S1 / S2 @:"},
    {"S1", "S2", &zu_point_t::x, "S1.x </> S2.x", "Please do positioning with S1 / S2 @:"},
};

const zu_point_t& position_of(const std::string& tag, const std::map<std::string, zu_point_t>& positions,
                              const std::string& socket) {
  const auto found = positions.find(socket);
  if (found == positions.end())
    BOT_THROW(BE_GENERIC, "No socket " + socket + " to check the positions of at site: " + tag);
  return found->second;
}

}  // namespace

bool validate_socket_ords(const std::string& tag, const std::map<std::string, zu_point_t>& positions) {
  if (option_machine_io_model_value() == "S4") return false;
  for (const ords_test& test : ords_tests) {
    const zu_point_t& first = position_of(tag, positions, test.first);
    const zu_point_t& second = position_of(tag, positions, test.second);
    if (std::abs(first.*test.coordinate - second.*test.coordinate) < least_distance)
      BOT_THROW(BE_GENERIC, std::string(test.label) + " / " + test.request + tag);
  }
  return false;
}

void vision_notes::set(const std::string& socket, const std::string& note) {
  const std::lock_guard lock(m_mutex);
  m_notes[socket] = note;
}

std::map<std::string, std::string> vision_notes::take() {
  const std::lock_guard lock(m_mutex);
  return std::exchange(m_notes, {});
}
