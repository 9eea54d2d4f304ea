// The program: txany, and one link per model key. The model comes from the name it was started under.
//
// Until the window layer exists the program is headless and main plays the application object:
// it takes the single-instance lock, selects the model, boots, raises sig_machine_init and answers
// it as the main window would, running the machine initialisation and then the homing on a worker
// thread (a failed initialisation ends the program, a failed homing is shown and the program goes
// on), and serves until SIGINT or SIGTERM, which count as a confirmed close of the main window.
// The close is taken at any moment of the start: a start-up script that never ends ends then, and
// the machine goes from wherever its start is to the ordered stop. Message boxes go to stderr
// (errors) or stdout and to the log.
#include "app/boot.h"
#include "app/boot_ui.h"
#include "app/wiring.h"
#include "base/botex.h"
#include "base/debug.h"
#include "base/instance_lock.h"
#include "base/ios.h"
#include "base/locale.h"
#include "base/model.h"
#include "base/notifier.h"
#include "base/signals.h"
#include "base/utils.h"

#include <boost/asio/post.hpp>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

namespace {

constexpr int k_failure_status = 255;

// The captions of the initialisation dialog's message box: where the failure was caught.
constexpr const char* bot_caught_caption = "Bot exception caught, line: {1}, function: {2}, inside: {3}";
constexpr const char* std_caught_caption = "Std exception caught, line: {1}, function: {2}, inside: {3}";

std::string caught_caption(const char* caption, int line, const char* function, const char* file) {
  return translate_format(caption, {std::to_string(line), function, std::string(source_file_name(file))});
}

// Shows a failure of the machine initialisation or the homing and ends the process at once, as the
// wait dialogs do: no stop step runs, the system releases the lock and the files.
[[noreturn]] void fail_and_exit(const std::string& caption, const std::string& message) {
  notify_message(message_kind::error, caption, message);
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(k_failure_status);
}

// The initialisation dialog's worker: a failure ends the program.
void initialise() {
  try {
    zubal_init();
  } catch (const botex& e) {
    const std::string message = botex_message(e);
    BOT_LOG(error) << message;
    fail_and_exit(caught_caption(bot_caught_caption, __LINE__, __func__, __FILE__), message);
  } catch (const std::exception& e) {
    BOT_LOG(error) << e.what();
    fail_and_exit(caught_caption(std_caught_caption, __LINE__, __func__, __FILE__), e.what());
  }
}

// Waits until a handler posted to the I/O service has raised the signal.
void raise_on_io_service_and_wait(boost::signals2::signal<void()>& signal) {
  std::promise<void> raised;
  const boost::signals2::scoped_connection connection = signal.connect([&] { raised.set_value(); });
  boost::asio::post(io_service_get(), [&signal] { signal(); });
  raised.get_future().wait();
}

sigset_t close_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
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

// Held while the close is asked and while the start says it is ready, so that it never says so
// after the close.
std::mutex close_mutex;

// The start on its worker thread: the initialisation, the homing and the ready line, as far as the
// close lets it come.
void start_machine() {
  initialise();
  if (close_requested()) return;
  // The homing dialog: the wiring's answer to the signal homes on a worker; a failure is shown and
  // the machine stays unsafe until a later homing, but the program goes on.
  raise_on_io_service_and_wait(sig_probe_home);
  zubal_probe_home_wait();
  const std::lock_guard lock(close_mutex);
  if (close_requested()) return;
  std::cout << "Machine " << machine_model() << " is ready; SIGINT or SIGTERM stops it." << std::endl;
}

void wait_for_close() {
  const sigset_t signals = close_signals();
  int received = 0;
  sigwait(&signals, &received);
  BOT_LOG(info) << "close requested by signal " << received;
  const std::lock_guard lock(close_mutex);
  request_close();
}

}  // namespace

int main(int argc, char** argv) {
  raise_descriptor_limit();
  if (const int locked = instance_lock(); locked != INSTANCE_LOCKED) {
    std::cerr << instance_refusal_message(locked);
    return k_failure_status;
  }
  machine_set_executable(argc > 0 ? argv[0] : "txany");
  try {
    machine_code_init();
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return k_failure_status;
  }
  // Blocked in every thread the program starts, so that only the main thread takes the close.
  const sigset_t signals = close_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  wire_layers();
  if (const auto failure = startup_capture(vardex_boot)) {
    notify_message(message_kind::error, "", *failure);
    return k_failure_status;
  }
  raise_on_io_service_and_wait(sig_machine_init);
  // The main window's answer to the end of the initialisation: it builds its interface, whose
  // first step makes the machine idle.
  const boost::signals2::scoped_connection idle_at_init_done = sig_init_done.connect(zubal_make_normal);
  std::thread start(start_machine);

  wait_for_close();
  start.join();
  const std::vector<std::string> failures = run_ordered_stop();
  for (const std::string& failure : failures) std::cerr << failure << '\n';
  if (!failures.empty()) return k_failure_status;
  notify_message(message_kind::information, "", translate_str("Machine halted."));
  return 0;
}
