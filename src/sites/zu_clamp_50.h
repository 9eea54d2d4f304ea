// The socket clamps of tx50, tx50x, tx50a and tx70: outputs Y0 to Y7 of a PLC on a serial line,
// switched by MEWTOCOL-COM single-contact writes. The frames are the configuration's
// (conf_clamp_plc_cmds), sent byte for byte; an answer counts once more than 8 characters have
// come since the write, and it is good when it begins with "%01$WC".
//
// The clamp PLC service is one process-wide thread that owns the serial port (fp0r_port at
// fp0r_baudrate, parity fp0r_parity, 8 data bits, one stop bit) and serves one frame at a time; its
// port's reader thread collects the answer. A switch (from site workers, the API server thread,
// the GUI thread) hands its frame to the service under a tag of its own and waits at most one
// second for the answer to that tag; an answer that comes for an earlier frame, whose switch gave
// up, is never taken by a later switch. The service holds none of its locks across an exchange, so
// a switch never waits on it for a lock. No answer within one second of the write ends the service
// for the program run (its error goes to the notifier, which never blocks); switches then fail after
// their second. Nothing is ever sent twice.
#pragma once

#include "sites/clamp_settling.h"

#include <cstddef>
#include <mutex>
#include <string>

// What the PLC has sent since the service's last write: the answer to that write, complete once it
// holds more than 8 characters and good when it begins with "%01$WC". A PLC that goes on sending
// (a wrong baud rate, another device on the line) fills at most clamp_plc_reply_limit bytes of it,
// the rest is dropped: a sound answer has 9. Not locked: the service guards it.
inline constexpr std::size_t clamp_plc_reply_limit = 1024;

class clamp_plc_reply {
public:
  // At a write: what came before is no answer to it.
  void clear() { m_text.clear(); }
  // A chunk as the port's reader delivers it.
  void append(const char* data, std::size_t length);
  bool complete() const { return m_text.size() > 8; }
  bool good() const;
  const std::string& text() const { return m_text; }

private:
  std::string m_text;
};

// Starts the service thread; a service already running is left as it is. Called by the bootstrap.
void clamp_plc_service_start();
// Asks the service to end and joins it. Called by the shutdown; a later start begins afresh.
void clamp_plc_service_stop();
// Sends the clamp's off or on frame through the service and tells whether the PLC took it; false
// also after a second without answer. A name without frames is BE_GENERIC
// "<name> not found in plc commands.".
bool clamp_plc_switch(const std::string& clamp_name, bool on);

// A clamp of the tx50 family. Without a real PLC (fp0r_mounted not "real") it switches in memory
// only, with the same settling time.
class CZuClamp_50 : public settled_clamp {
public:
  explicit CZuClamp_50(std::string name);

  // After the settling time: the state of the last successful switch.
  bool IsOn() override;
  // Nothing when the clamp is in that state already; with a real PLC the frame goes out first, and
  // a refused or unanswered one is BE_GENERIC "Failed to switch clamp: <name>" with nothing changed.
  void Switch(bool on) override;

private:
  bool plc_switch(bool on) { return clamp_plc_switch(Name(), on); }

  std::mutex m_mutex;
  bool m_state = false;
};
