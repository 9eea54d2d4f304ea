#include "app/boot_ui.h"

#include "app/boot.h"
#include "avatar/zu_avatar.h"
#include "base/botex.h"
#include "base/child_signals.h"
#include "base/debug.h"
#include "base/ios.h"
#include "base/locale.h"
#include "base/model.h"
#include "base/notifier.h"
#include "base/process_start.h"
#include "base/signals.h"
#include "lua/scriptify.h"
#include "machine/zu_registry.h"
#include "motion/zu_head.h"
#include "motion/zu_nozzle.h"
#include "motion/zu_motion.h"
#include "run/bnw.h"
#include "run/bnw_packconv.h"
#include "run/bnw_timer.h"
#include "script/lua_bindings.h"
#include "sites/device_auto_conf.h"
#include "store/config.h"
#include "vision/zu_vision.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/asio/post.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <boost/process/child.hpp>
#include <boost/process/extend.hpp>
#include <boost/process/search_path.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> closing{false};

// A script stopped by the close has not failed: the program goes on to its ordered stop.
void run_start_up_script(const boost::filesystem::path& script) {
  BOT_LOG(trace) << fmt::format("Loading {}\n", script.string());
  try {
    lua_slurp(script.string(), close_requested);
  } catch (const lua_stopped& e) {
    BOT_LOG(info) << "The start-up script stopped for the close: " << e.what();
  }
}

// The parts the machine's open let go of may still sit on the nozzles, which no longer hold them:
// the operator is told once the machine is up, before a run moves the head.
void tell_forgotten_parts() {
  const std::shared_ptr<CZuAvatar> avatar = zu_avatar();
  if (!avatar || avatar->forgotten_at_open().empty()) return;
  const std::vector<forgotten_part>& parts = avatar->forgotten_at_open();
  std::vector<std::string> nozzles;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part)
    nozzles.push_back(fmt::format("{} (part {})", part->nozzle_name, part->id));
  notify_message(message_kind::information, translate_str("Forgotten parts"),
                 translate_format("{1} part(s) that the nozzles held when the machine last stopped are forgotten: "
                                  "{2}. They may still be on the nozzles; take them off before the next run.",
                                  {std::to_string(parts.size()), boost::algorithm::join(nozzles, ", ")}));
}

}  // namespace

boost::filesystem::path init_script_path() { return "machine" + machine_code_s() + "_init.lua"; }

void zubal_init() {
  scope_tracer tracer("zubal_init");
  boost::asio::post(io_service_get(), [] { sig_init_begin(); });
  vardex_bootstrap();
  if (conf_addon_enable()) zubal_start_addon();
  vardex_init();
  lua_set_machine_globals();
  bnw::alarm_status_ready();
  const boost::filesystem::path script = init_script_path();
  boost::system::error_code absent;
  if (boost::filesystem::exists(boost::filesystem::symlink_status(script, absent))) run_start_up_script(script);
  if (close_requested()) {
    BOT_LOG(info) << "The machine is not made ready: the program closes.";
    return;
  }
  vardex_ready();
  tell_forgotten_parts();
  boost::asio::post(io_service_get(), [] { sig_init_done(); });
}

void zubal_uninit() {
  scope_tracer tracer("zubal_uninit");
  zubal_probe_home_wait();
  ordered_steps steps;
  BOT_LOG(debug) << "~bnw_release";
  steps.run("bnw_release", bnw::bnw_release);
  BOT_LOG(debug) << "~vardex_uninit";
  steps.run("vardex_uninit", vardex_uninit);
  if (conf_addon_enable()) {
    BOT_LOG(debug) << "~zubal_stop_addon";
    steps.run("zubal_stop_addon", zubal_stop_addon);
  }
  BOT_LOG(debug) << "~vardex_shutdown";
  steps.run("vardex_shutdown", vardex_shutdown);
  BOT_LOG(debug) << "~curl_global_cleanup";
  curl_global_cleanup();
  steps.finish();
}

void request_close() {
  closing = true;
  lua_wake_sleepers();
}

bool close_requested() { return closing; }

std::vector<std::string> run_ordered_stop() {
  std::vector<std::string> failures;
  // The job first: the automatic run ends only when asked to, and a release alone would wait for
  // ever. The halt runs also after a failed stop: the I/O threads must end before the process does.
  for (void (*step)() : {bnw::bnw_stop_and_release, zubal_uninit, vardex_halt})
    if (std::optional<std::string> failure = startup_capture(step)) failures.push_back(std::move(*failure));
  return failures;
}

namespace {

void _probe_home_() {
  scope_tracer tracer("_probe_home_");
  const std::shared_ptr<CZuHead> head = zu_head();
  if (head) head->PrepareXYMove(std::chrono::seconds(5));
  BOT_LOG(debug) << "Probing home ...";
  if (head) head->ProbeHome();
  BOT_LOG(debug) << "Done probing home.";
  for (const std::shared_ptr<CZuNozzle>& nozzle : zu_nozzles()) nozzle->RotateZero();
}

}  // namespace

void zubal_probe_home() {
  scope_tracer tracer("zubal_probe_home");
  stop_machine_safe_update();
  set_machine_safe(false);
  BOT_LOG(debug) << "Start probing home ... in thread: " << std::this_thread::get_id();
  _probe_home_();
  BOT_LOG(debug) << "Done probing.";
  // The homing counts as a probe: the running time since the last one starts again.
  auto_probe_run_time.store(std::chrono::nanoseconds::zero());
  set_machine_safe(true);
  start_machine_safe_update();
}

namespace {

// The homing worker of the headless answer to sig_probe_home; `homing` is true from its start until
// its last step.
std::mutex homing_mutex;
std::thread homing_worker;
std::atomic<bool> homing{false};

void home_muted() {
  if (const std::shared_ptr<CZuVision> vision = zu_vision()) vision->Mute();
  if (const auto failure = startup_capture(zubal_probe_home)) {
    BOT_LOG(error) << *failure;
    notify_message(message_kind::error, "", *failure);
  }
  homing.store(false);
}

}  // namespace

void zubal_probe_home_on_worker() {
  const std::lock_guard lock(homing_mutex);
  if (homing.load()) {
    BOT_LOG(warning) << "zubal_probe_home_on_worker: a homing runs already.";
    return;
  }
  // The worker before has done its last step: the join returns at once.
  if (homing_worker.joinable()) homing_worker.join();
  homing.store(true);
  homing_worker = std::thread(home_muted);
}

void zubal_probe_home_wait() {
  std::thread worker;
  {
    const std::lock_guard lock(homing_mutex);
    worker = std::move(homing_worker);
  }
  if (worker.joinable()) worker.join();
}

void zubal_make_normal() {
  scope_tracer tracer("zubal_make_normal");
  bnw::alarm_status_idle();
}

namespace {

// A stop request ends the script as it ends every run: "User requested a stop".
void run_script_job(const std::string& path) {
  try {
    lua_slurp(path, bnw_interrupted_p);
  } catch (const lua_stopped&) {
    smoking::f_check_user_stop();
  }
}

}  // namespace

void zubal_slurp_lua(const std::string& path) {
  scope_tracer tracer("zubal_slurp_lua");
  if (zubal_busy_p()) {
    notify_message(message_kind::error, "Error", translate_str("Busy."));
    return;
  }
  bool started = false;
  try {
    // The claim and the word in one step: a job starting between a check and the start would
    // otherwise have its word changed.
    started = bnw::bnw_start_with_word(bnw::BNW_RUN, [path] { run_script_job(path); }, "scriptify");
  } catch (const std::system_error& e) {
    BOT_LOG(error) << "zubal_slurp_lua: " << e.what();
  }
  if (!started) notify_message(message_kind::error, "Error", translate_str("Failed to start script."));
}

void zubal_auto_conf() {
  scope_tracer tracer("zubal_auto_conf");
  device_auto_conf_checked();
  vardex_reload();
}

namespace {

namespace bip = boost::interprocess;

constexpr const char* addon_record_name = "Cool";
constexpr std::size_t addon_record_size = 1000;

// The add-on last started; its destructor at the program's end stops it while it runs.
boost::process::child addon_child;

// What the record holds: the id in bytes 0 to 3, as every reader of the record takes it, and
// beside it, in the next 8 bytes, the start time of that process (see base/process_start.h).
struct addon_entry {
  std::int32_t id = 0;
  std::uint64_t start = 0;
};
constexpr std::size_t addon_start_offset = sizeof(std::int32_t);

addon_entry recorded_addon(const bip::mapped_region& region) {
  addon_entry entry;
  const auto* bytes = static_cast<const char*>(region.get_address());
  std::memcpy(&entry.id, bytes, sizeof entry.id);
  std::memcpy(&entry.start, bytes + addon_start_offset, sizeof entry.start);
  return entry;
}

void record_addon(const bip::mapped_region& region, const addon_entry& entry) {
  auto* bytes = static_cast<char*>(region.get_address());
  std::memcpy(bytes, &entry.id, sizeof entry.id);
  std::memcpy(bytes + addon_start_offset, &entry.start, sizeof entry.start);
}

// The executable to start: a bare name is looked up on the search path.
boost::filesystem::path addon_executable(const std::string& exe) {
  const boost::filesystem::path path(exe);
  if (path.has_parent_path()) return path;
  return boost::process::search_path(exe);
}

// A descriptor of the process itself: a signal through it reaches that process or none, even when
// its id is given to another one meanwhile.
class process_handle {
public:
  explicit process_handle(pid_t id) : m_fd(static_cast<int>(::syscall(SYS_pidfd_open, id, 0))) {
    if (m_fd < 0) throw std::system_error(errno, std::generic_category(), "OpenProcess() failed");
  }
  ~process_handle() { ::close(m_fd); }
  process_handle(const process_handle&) = delete;
  process_handle& operator=(const process_handle&) = delete;

  void kill() const {
    if (::syscall(SYS_pidfd_send_signal, m_fd, SIGKILL, nullptr, 0) != 0)
      throw std::system_error(errno, std::generic_category(), "terminate error");
  }

private:
  int m_fd;
};

// Process ids are reused: the recorded id may name a process of anyone by now, even another run of
// the add-on's executable. Only the process whose start time the record holds is ended.
void terminate_recorded_addon(const addon_entry& entry) {
  const process_handle process(entry.id);
  const std::optional<std::uint64_t> start = process_start_time(entry.id);
  if (!start) throw std::system_error(ESRCH, std::generic_category(), "OpenProcess() failed");
  if (*start != entry.start) {
    BOT_LOG(warning) << "zubal_start_addon: process " << entry.id << " started at " << *start << ", the add-on at "
                     << entry.start << ": not the add-on; it is left running.";
    return;
  }
  process.kill();
}

void show_process_exception(const std::string& caption, const std::string& text) {
  notify_message(message_kind::error, caption, translate_str("Exception: ") + text);
}

}  // namespace

void zubal_start_addon() {
  scope_tracer tracer("zubal_start_addon");
  bip::shared_memory_object record(bip::open_or_create, addon_record_name, bip::read_write);
  record.truncate(addon_record_size);
  const bip::mapped_region region(record, bip::read_write, 0, addon_record_size);
  if (const addon_entry earlier = recorded_addon(region); earlier.id != 0) {
    try {
      terminate_recorded_addon(earlier);
    } catch (const std::exception& e) {
      BOT_LOG(error) << "zubal_start_addon:" << e.what();
      show_process_exception("std exception",
                             e.what() + std::string(" while trying to kill: ") + std::to_string(earlier.id));
    }
    record_addon(region, addon_entry{});
  }
  std::vector<std::string> command{conf_addon_exe()};
  const std::vector<std::string> args = conf_addon_args();
  command.insert(command.end(), args.begin(), args.end());
  for (const std::string& element : command) BOT_LOG(debug) << "-" << element;
  try {
    boost::process::child child(addon_executable(command.front()),
                                std::vector<std::string>(command.begin() + 1, command.end()),
                                boost::process::extend::on_exec_setup = [](auto&) { child_signals_reset(); });
    addon_child = std::move(child);
  } catch (const std::exception& e) {
    BOT_LOG(error) << "child:" << e.what();
    BOT_THROW(BE_GENERIC, e.what() + std::string("; ") + boost::algorithm::join(command, "; "));
  }
  const pid_t id = addon_child.id();
  record_addon(region, addon_entry{static_cast<std::int32_t>(id), process_start_time(id).value_or(0)});
}

void zubal_stop_addon() {
  scope_tracer tracer("zubal_stop_addon");
  if (addon_child.valid() && addon_child.running()) {
    std::error_code error;
    addon_child.terminate(error);
    if (error) {
      BOT_LOG(error) << "stop addon: " << error.message();
      show_process_exception("process exception", error.message());
    } else {
      // The process library only looks once whether the killed child has ended; without the wait
      // it would stay in the process table as a zombie.
      ::waitpid(addon_child.id(), nullptr, 0);
    }
  }
  try {
    bip::shared_memory_object record(bip::open_only, addon_record_name, bip::read_write);
    const bip::mapped_region region(record, bip::read_write, 0, addon_record_size);
    record_addon(region, addon_entry{});
  } catch (const std::exception&) {
    BOT_LOG(error) << "shm not found?";
    show_process_exception("process exception", "shm not found?");
  }
}
