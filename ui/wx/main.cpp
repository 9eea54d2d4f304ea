// The program: txany, and one link per model key. The model comes from the name it was started under.
//
// It takes the single-instance lock, selects the model and runs the application object with its
// windows: drawn by wxWidgets (--ui=wx) or not drawn at all (--ui=headless, where every message box
// goes to stdout or stderr and to the log). Without the option it has windows when DISPLAY is set.
// Either way SIGINT and SIGTERM close the main window as a confirmed close, from the very start.
#include "app/wiring.h"
#include "base/close_signals.h"
#include "base/instance_lock.h"
#include "base/model.h"
#include "ui/prompter.h"
#include "ui/renderer.h"
#include "ui/window_system.h"
#include "ui/wx/wx_renderer.h"
#include "ui/zubal_app.h"

#include <sys/resource.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

namespace {

constexpr int failure_status = 255;

enum class ui_mode { wx, headless };

// "--ui=wx" or "--ui=headless"; without it wx when there is a display.
std::optional<ui_mode> chosen_mode(int argc, char** argv) {
  std::optional<ui_mode> mode;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--ui=wx") mode = ui_mode::wx;
    else if (argument == "--ui=headless") mode = ui_mode::headless;
    else {
      std::cerr << "unknown argument " << argument << "; the program takes --ui=wx or --ui=headless\n";
      return std::nullopt;
    }
  }
  if (mode) return mode;
  const char* display = std::getenv("DISPLAY");
  return display && *display ? ui_mode::wx : ui_mode::headless;
}

// The soft limit on open descriptors is often far below the hard one; every API connection, log,
// database and device costs one, so the program takes what it is allowed. Nothing here uses
// select(), which large descriptor numbers would break.
void raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

int run_headless() {
  window_system windows;
  headless_renderer shown(windows);
  text_presenter text;
  prompter boxes(windows, text, text);
  boxes.install_as_notifier();
  return CZubalApp(windows, boxes, shown, false).run();
}

int run_with_windows(int argc, char** argv) {
  window_system windows;
  std::optional<wx_toolkit> toolkit;
  try {
    toolkit.emplace(argc, argv, windows);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return failure_status;
  }
  text_presenter text;
  prompter boxes(windows, toolkit->presenter(), text);
  boxes.install_as_notifier();
  return CZubalApp(windows, boxes, toolkit->shown(), true).run();
}

}  // namespace

int main(int argc, char** argv) {
  close_signals_install();
  raise_descriptor_limit();
  if (const int locked = instance_lock(); locked != INSTANCE_LOCKED) {
    std::cerr << instance_refusal_message(locked);
    return failure_status;
  }
  machine_set_executable(argc > 0 ? argv[0] : "txany");
  try {
    machine_code_init();
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return failure_status;
  }
  const std::optional<ui_mode> mode = chosen_mode(argc, argv);
  if (!mode) return failure_status;
  // Before the first thread of ours: only the close watcher takes the signals.
  block_close_signals();
  wire_layers();
  return *mode == ui_mode::wx ? run_with_windows(argc, argv) : run_headless();
}
