// A display of its own for a test that shows windows: an Xvfb server on the first free display
// number (-displayfd), 1280 by 1024 in 24 bits unless the test names another size, no window manager, serving one program after another
// without a reset between them, stopped when the object goes; and the client of the program's test
// driver (ZUBAL_UI_DRIVER), one JSON answer per command.
#pragma once

#include <boost/filesystem/path.hpp>
#include <json/value.h>

#include <chrono>
#include <functional>
#include <string>

class xvfb_display {
public:
  // The screen's size, as Xvfb takes it ("1920x1080").
  explicit xvfb_display(const std::string& size = "1280x1024");
  ~xvfb_display();
  xvfb_display(const xvfb_display&) = delete;
  xvfb_display& operator=(const xvfb_display&) = delete;

  // ":<number>", or empty when the server did not start.
  const std::string& name() const { return m_name; }

private:
  int m_pid = -1;
  std::string m_name;
};

class ui_driver {
public:
  // The socket the program listens on once the test sets ZUBAL_UI_DRIVER to it.
  explicit ui_driver(boost::filesystem::path socket) : m_socket(std::move(socket)) {}
  ~ui_driver();
  ui_driver(const ui_driver&) = delete;
  ui_driver& operator=(const ui_driver&) = delete;

  // Sends the command and returns the answer; null when the program cannot be reached.
  Json::Value send(const std::string& command);
  // Asks every 50 ms until the answer satisfies the condition, at most `limit`; the last answer,
  // null when it never did.
  Json::Value until(const std::string& command, const std::function<bool(const Json::Value&)>& condition,
                    std::chrono::milliseconds limit = std::chrono::seconds(60));
  // The id of the shown top-level window whose title satisfies the condition, within `limit`; 0 when none.
  long window(const std::function<bool(const std::string& title)>& titled,
              std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
  bool connect();
  // Writes the line to the program; false, the connection closed, when it could not.
  bool deliver(const std::string& line);

  boost::filesystem::path m_socket;
  int m_fd = -1;
};
