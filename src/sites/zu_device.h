// A programmer site: one programmer instrument of the programmer-device server with the sockets
// the machine loads and unloads. A medium whose slots are sockets (laid out by the option
// machine_io_model), with a status and a description in the running store, a socket clamp, the
// readiness and usage the server reports, and one worker thread at a time that talks to the server:
// the readiness pass (Ready), the run (Run) and the resumed wait of a run left programming (Resume).
//
// Threads: the starters (Ready, Run, Resume, IsReady, Timed_Join) run on the caller's thread (the
// job thread, the API server, a script) and hold control_mutex for their whole length; the bodies
// run on a worker thread each and hold worker_mutex while they run, so at most one body of a site
// runs at a time. Lock order: control_mutex, then worker_mutex, then device_mutex; no lock is held
// while the change signal is raised. A worker holds the site by a shared reference, so a worker
// whose join timed out keeps its site alive until it ends. Status and description may be read
// from any thread; the usage record is replaced and read whole under a lock of its own.
//
// Every site is owned by a shared pointer (its sockets keep a reference to it).
#pragma once

#include "machine/zio.h"
#include "sites/idevice.h"
#include "sites/socket_ords.h"

#include <json/value.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace boost {
class thread;
}
class CZuClamp;
class CSocket;
struct botex;

enum site_status_t : int { BAD = 0, RUNNING = 1, READY = 2, DONE = 3 };

// "BAD", "RUNNING", "READY", "DONE"; "" for any other number.
std::string site_status_name(int status);

struct adapter_usage_t {
  std::string adapter;
  std::vector<int> used;
  int limit = 0;
};

struct usage_t {
  std::string module;
  std::vector<adapter_usage_t> adapters;
};

// The usage in the server's hardware answer of a site (a JSON object): "device", and an adapter of
// each of the members "adapter" and "usage" that is an object ("adapter", "life" in ten thousands,
// "usage"). BE_NETWORK for a member it cannot read.
usage_t site_usage_of(const Json::Value& hwinfo);

// What the status poll of a run hands to the result step: the operation information (each socket's
// result code under its name) and when it arrived, in 100-nanosecond ticks since 1970 UTC.
struct site_wait_result {
  Json::Value information;
  std::int64_t finished = 0;
  // False when a resumed wait found the site READY on the server: the run it was to wait for never
  // reached the server.
  bool started = true;
};

// Every status change of any site happens under device_mutex and wakes one waiter of device_cond,
// on which the automatic cycle waits while every site is busy.
extern std::mutex device_mutex;
extern std::condition_variable device_cond;

class CZuDevice : public CZio {
public:
  CZuDevice(std::string name, const std::shared_ptr<CZuClamp>& clamp);
  // The site's clamp while it lives (the registry owns it); empty for a site without one.
  std::shared_ptr<CZuClamp> clamp_of() const;
  ~CZuDevice() override;

  // ---- the medium ---------------------------------------------------------------------------
  double z_limit() override;
  double z_place_wait() override;
  double z_pick_wait() override;
  double z_place_gap() override;
  double z_pick_gap() override;
  double Pick_Angle() override { return 0.0; }
  double Place_Angle() override { return 0.0; }
  // The sockets of the layout machine_io_model, each with its taught position; none for a layout
  // the table lacks. std::bad_weak_ptr when the site is not owned by a shared pointer.
  void conf_load() override;
  int GetCellNo() override { return 0; }
  int Open() override { return 0; }
  // Joins the worker, switches the clamp off and lets the clamp go.
  void Close() override;
  // At the start of an automatic run: every socket hungry, colours cleared; a site left RUNNING
  // stays as it is; otherwise a used site is ready with its clamp on, an unused one not ready.
  void Begin() override;
  void End() override;
  // Status READY, every socket reset, then the medium's reset.
  void Reset() override;
  int BeginPick() override { return 0; }
  int BeginCellPick(int, const std::string&) override { return 0; }
  int EndCellPick(int, const std::string&) override { return 0; }
  int AfterCellPick(int, const std::string&) override { return 0; }
  int EndPick() override { return EndPlace(); }
  // The number of sockets that hold a part.
  int Remnant() override;
  int BeginPlace() override { return 0; }
  // Opens the sockets before a part goes in: the clamp on, and waited for.
  int BeginCellPlace(int, const std::string&) override;
  int EndCellPlace(int, const std::string&) override { return 0; }
  int AfterCellPlace(int, const std::string&) override { return 0; }
  int EndPlace() override { return 0; }

  // Re-seats the parts after a ready-to-run answer: the sockets opened and closed again.
  virtual void __correct__(IDevice_ng::flag_map answer);
  // The readiness pass, on a worker thread.
  virtual void Ready_();

  // ---- status and texts (any thread) -----------------------------------------------------------
  int GetStatus() const;
  void SetStatus(int value);
  std::string GetDescription() const;
  void SetDescription(const std::string& text);
  // False when any socket is bad.
  bool IsGood() const;

  // ---- sockets and clamp --------------------------------------------------------------------------
  void OpenTop();
  void CloseTop();
  std::map<std::string, int> CopyReadyMap() const;
  // ZIO_SIG 9 with the flag: the cycle begins (true) or has ended (false) placing parts here.
  void notify_socket(bool flag);
  // The plausibility check of the taught positions of S1, S2 and S3 (socket_ords.h).
  bool validate_ords();
  // The sockets' vision notes: one stored per socket, all taken (and emptied) at once.
  void set_vision_readystatus(const std::string& socket, const std::string& note);
  std::map<std::string, std::string> get_vision_readystatus();

  // ---- usage -------------------------------------------------------------------------------------
  // Fetches the usage unless the site runs or a worker is busy (false then); a failed fetch is
  // dropped and still answers true.
  bool HWInfo();
  // {"module", "adapters": [{"adapter", "limit", "used": [...]}, ...]}, null before the first record.
  Json::Value UsageInfo() const;

  // ---- workers -----------------------------------------------------------------------------------
  void Ready();
  void Run(const Json::Value& request);
  void Run();
  // Waits again for an operation left running on the server: only while RUNNING without a worker.
  void Resume();
  // Joins the worker, answers the readiness of the last pass and sets it true again.
  bool IsReady();
  bool Timed_Join();
  // True when there was no worker or it ended before its deadline.
  bool _join();

  void Run_(const Json::Value& request);
  void Wait_();

  // ---- steps with the server and the clamp ----------------------------------------------------
  void __ready__();
  void __start__(const Json::Value& request);
  // Every part in a socket takes the present time as its programming start.
  void stamp_start_of_parts() const;
  // With `resumed`, a site the server reports READY at once is no error: the result says it never
  // started.
  static site_wait_result __wait__(const std::string& name, bool resumed = false);
  // Counts and codes the sockets in order. A Lua error of the script's rework_code fails that
  // socket's part (the server's code, or k_parcel_rework_failed for a pass) while the others take
  // their results, and then fails the whole as BE_GENERIC with the script's first message.
  void __result__(const site_wait_result& w);
  void __usage__();
  void __clamp_on__();
  void __clamp_off__();
  void __clamp_on_and_wait__();
  void __clamp_off_and_wait__();

protected:
  std::vector<std::shared_ptr<CSocket>> sockets() const;

  std::atomic<bool> ready{true};
  // Written by the readiness worker, copied by the cycle; a worker past its deadline may still
  // write while the cycle copies, hence the lock.
  mutable std::mutex m_ready_mutex;
  std::map<std::string, int> ready_map;
  vision_notes vision_ready;

private:
  enum class worker_job { ready, run, wait };

  void start_worker(worker_job kind, const std::string& job_text, std::int64_t timeout, Json::Value request);
  void worker_entry(worker_job kind, const std::string& job_text, const Json::Value& request);
  void refuse_second_worker(worker_job kind, const std::string& job_text);
  void ready_body();
  void run_body(const Json::Value& request);
  void finish_run(const site_wait_result& result);
  void failure_steps(const botex& e);
  void clamp_switch(const char* step, bool on, bool wait);
  std::string trace_name(const char* operation) const;

  std::shared_ptr<boost::thread> worker;
  mutable std::mutex m_clamp_mutex;
  std::weak_ptr<CZuClamp> m_clamp;
  mutable std::mutex m_usage_mutex;
  std::optional<usage_t> usage;
  std::mutex worker_mutex;
  std::mutex control_mutex;
  std::string job;
  std::chrono::system_clock::time_point started_at;
  std::int64_t timeout_ms = 0;
};

// The readiness pass's used flag of the socket, from the snapshot of the calling thread;
// BE_GENERIC "local error;" for a name the snapshot does not hold.
bool socket_used_p(const std::string& name);

// One socket result code of a run into the session, project and job, then the six period counters.
void count_device_socket_code(const std::string& device, const std::string& socket, int code);

// The signals around the automatic device configuration. The posts emit them on an I/O service
// thread, one after the other in the order they were posted.
void emit_device_conf_begin();
void emit_device_conf_end();
void post_device_conf_begin();
void post_device_conf_end();
