// The socket clamp of a programmer site: a two-state actuator over the site's sockets. Switching it
// on opens the sockets (parts are placed and picked), switching it off closes them (the programmer
// works). The families behind it drive a PLC over a serial link or motion-card outputs; the site
// only switches, tests and waits through this interface.
//
// The change signal is the one the clamp dialogs subscribe to. Threads: the caller's; a family
// guards its own link.
#pragma once

#include "machine/backend.h"

#include <string>

class CZuClamp : public CBackEnd<int> {
public:
  explicit CZuClamp(std::string name) : m_name(std::move(name)) {}
  ~CZuClamp() override = default;

  const std::string& Name() const { return m_name; }

  // Both answer 0.
  virtual int Open() = 0;
  virtual int Close() = 0;
  virtual bool IsOn() = 0;
  // Returns once the clamp may be taken as settled.
  virtual void Wait() = 0;
  // Throws on failure.
  virtual void Switch(bool on) = 0;

private:
  std::string m_name;
};
