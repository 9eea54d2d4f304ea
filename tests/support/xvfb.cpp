#include "xvfb.h"

#include "base/json_utils.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

xvfb_display::xvfb_display(const std::string& size) {
  int ready[2];
  if (pipe(ready) != 0) return;
  // Made before the fork: the child may call nothing that allocates.
  const std::string fd_text = std::to_string(ready[1]);
  const std::string screen = size + "x24";
  // Without -noreset the server resets when its last client leaves, and a client that connects
  // meanwhile (the next program of a test) is refused or waits for ever in its connection setup.
  const char* const argv[] = {"Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", screen.c_str(),
                              "-nolisten", "tcp", "-noreset", nullptr};
  const pid_t child = fork();
  if (child == 0) {
    // Ends with the test, also when the test is killed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(ready[0]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvp("Xvfb", const_cast<char* const*>(argv));
    _exit(127);
  }
  close(ready[1]);
  m_pid = child;
  std::string number;
  pollfd wait_for{ready[0], POLLIN, 0};
  // The server writes its display number once it accepts clients.
  while (poll(&wait_for, 1, 20000) > 0) {
    char c = 0;
    if (read(ready[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(ready[0]);
  if (!number.empty()) m_name = ":" + number;
}

xvfb_display::~xvfb_display() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  waitpid(m_pid, nullptr, 0);
}

ui_driver::~ui_driver() {
  if (m_fd >= 0) close(m_fd);
}

bool ui_driver::connect() {
  if (m_fd >= 0) return true;
  m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, m_socket.c_str(), sizeof address.sun_path - 1);
  if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  return false;
}

bool ui_driver::deliver(const std::string& line) {
  if (!connect()) return false;
  // A program that went away must not end the test with SIGPIPE.
  if (::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) return true;
  close(m_fd);
  m_fd = -1;
  return false;
}

Json::Value ui_driver::send(const std::string& command) {
  const std::string line = command + "\n";
  // The connection may still be the one to a program that has ended, which took nothing of the
  // command: the next program, when one listens, gets it.
  if (!deliver(line) && !deliver(line)) return {};
  std::string answer;
  char c = 0;
  pollfd wait_for{m_fd, POLLIN, 0};
  while (poll(&wait_for, 1, 60000) > 0 && read(m_fd, &c, 1) == 1 && c != '\n') answer += c;
  if (c != '\n') {
    // The program went away: the next command connects again.
    close(m_fd);
    m_fd = -1;
    return {};
  }
  return string_to_json(answer);
}

Json::Value ui_driver::until(const std::string& command, const std::function<bool(const Json::Value&)>& condition,
                             std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    Json::Value answer = send(command);
    if (condition(answer)) return answer;
    if (std::chrono::steady_clock::now() >= deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

long ui_driver::window(const std::function<bool(const std::string& title)>& titled, std::chrono::milliseconds limit) {
  long found = 0;
  until(
      "windows",
      [&](const Json::Value& windows) {
        if (!windows.isArray()) return false;
        for (const Json::Value& window : windows)
          if (window["shown"].asBool() && titled(window["title"].asString())) {
            found = window["id"].asInt();
            return true;
          }
        return false;
      },
      limit);
  return found;
}
