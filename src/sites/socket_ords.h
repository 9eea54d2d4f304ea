// The plausibility check of a programmer site's taught socket positions and the site's vision
// notes, members of the programmer site that Lua scripts reach as well.
#pragma once

#include "base/zu_point.h"

#include <map>
#include <mutex>
#include <string>

// Raises BE_GENERIC "<label> / <request><tag>" when S1 and S2 (and S1 and S3) of the site stand
// less than 1.0 mm apart where they must not; the layout "S4" in machine_io_model is exempt. The
// positions are the site's sockets by name; one of S1, S2 or S3 missing is a BE_GENERIC failure
// naming it and the site. Returns false whenever it returns.
bool validate_socket_ords(const std::string& tag, const std::map<std::string, zu_point_t>& positions);

// Per socket the note of the vision check the automatic cycle made while it loaded the site. The
// cycle writes them on the job thread and Lua scripts on theirs; one lock keeps them apart.
class vision_notes {
public:
  // Replaces an earlier note of the socket; any name is taken.
  void set(const std::string& socket, const std::string& note);
  // Every note as it was; the site keeps none afterwards.
  std::map<std::string, std::string> take();

private:
  std::mutex m_mutex;
  std::map<std::string, std::string> m_notes;
};
