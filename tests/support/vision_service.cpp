#include "vision_service.h"

#include "base/json_utils.h"

#include <fmt/format.h>

vision_service_run::vision_service_run()
    : m_server(ZUBAL_VISION_SERVICE_PATH, "vision service") {}

void vision_service_run::script_result(bool r, double x, double y, double a, double q, int delay_ms) {
  // The body as a form value: "{", "}", ":" and "," pass a query as they are, '"' does not.
  script(fmt::format("delay_ms={}&body=%7B%22result%22%3A{}%2C%22offset%22%3A%7B%22x%22%3A{}%2C%22y%22%3A{}%7D%2C%22angle%22%3A{}"
                     "%2C%22quality%22%3A{}%7D",
                     delay_ms, r, x, y, a, q));
}

Json::Value vision_service_run::jobs() { return string_to_json(m_server.control("parts")); }
