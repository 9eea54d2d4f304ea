// The socket clamps of tx30: eight clamps switched by the FP0R PLC over the one-byte link of fp0r.
// Switching on sends the clamp's number, switching off its number plus 10; the state changes only
// when the PLC reports it (its number or 9: on; its number plus 10 or 10: off), so with the fake
// link every clamp stays off.
//
// Switch runs on the caller's thread (site workers, the API server, the GUI) and waits for the
// link's pacing; the reports arrive on the link's reader thread. The state is read and written
// under the clamp's lock, which Wait holds for its whole second.
#pragma once

#include "sites/zu_clamp.h"

#include <boost/signals2/connection.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>

// Clamp name to its number in the one-byte protocol: the first row of sites A1 to D1 is 1 to 4,
// the second row A2 to D2 is 5 to 8.
const std::map<std::string, int>& clamp_index();

class CZuClamp_30 : public CZuClamp {
public:
  // BE_GENERIC "Unknown clamp: <name>" for a name without number.
  explicit CZuClamp_30(std::string name);
  ~CZuClamp_30() override;

  // Subscribes to the link's reports, once however often it is called; BE_GENERIC "No PLC link
  // for <name>" when the bootstrap made none.
  int Open() override;
  int Close() override;
  bool IsOn() override;
  // One second, whatever the options say.
  void Wait() override;
  // std::runtime_error "wired value (<byte>)" for a command byte outside 1 to 18.
  void Switch(bool on) override;

private:
  // The state the reports set. The subscription shares it: a report still being delivered when the
  // clamp is closed or goes (waiting for the lock that Wait holds, say) sets it, not a freed clamp.
  struct reported_state {
    std::mutex mutex;
    bool on = false;
  };
  static void take_report(reported_state& state, int number, const char* data, unsigned length);

  int m_number;
  const std::shared_ptr<reported_state> m_state = std::make_shared<reported_state>();
  boost::signals2::scoped_connection m_status;
};
