// The program: txany, and one link per model key. The model comes from the name it was started under.
// Its folder holds the program apart from its renderer: this main, the entry it looks up in the
// windows module (windowed_program.h), the sanitizers' defaults and the symbol map that the program
// and the module link with.
//
// It takes the single-instance lock, selects the model and runs the application object with its
// windows: drawn by wxWidgets (--ui=wx) or not drawn at all (--ui=headless, where every message box
// goes to stdout or stderr and to the log). Without the option it has windows when DISPLAY is set.
// Either way SIGINT, SIGTERM and SIGHUP close the main window as a confirmed close, from the very
// start: their handlers are installed from the pre-initialisation array, before any library's
// initialiser runs. The windows' toolkit is a module beside the program (windowed_program.h),
// loaded only for windows.
#include "app/wiring.h"
#include "base/close_signals.h"
#include "base/instance_lock.h"
#include "base/model.h"
#include "ui/frame/zubal_app.h"
#include "ui/program/windowed_program.h"
#include "ui/window/prompter.h"
#include "ui/window/renderer.h"
#include "ui/window/window_system.h"

#include <boost/dll/runtime_symbol_info.hpp>
#include <dlfcn.h>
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

// The module beside the program's own file (not beside the link it was started under). It stays
// loaded to the end: the toolkit's libraries leave exit handlers behind.
int run_with_windows(int argc, char** argv) {
  const std::string module = (boost::dll::program_location().parent_path() / ZUBAL_WINDOWED_MODULE).string();
  void* loaded = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  const auto entry = loaded ? reinterpret_cast<windowed_program_entry>(dlsym(loaded, WINDOWED_PROGRAM_ENTRY)) : nullptr;
  if (!entry) {
    std::cerr << "The windows cannot be shown: " << dlerror() << '\n';
    return failure_status;
  }
  return entry(argc, argv);
}

// The loader runs the executable's pre-initialisation functions before any shared library's
// initialiser, any of which may start a thread that takes a signal: from here on a close signal
// is noted, whichever thread takes it.
void take_close_signals(int, char**, char**) { close_signals_install(); }
[[gnu::used, gnu::section(".preinit_array")]] void (*const take_close_signals_first)(int, char**, char**) =
    take_close_signals;

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<std::string> failure = close_signals_failure()) {
    std::cerr << *failure << '\n';
    return failure_status;
  }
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
