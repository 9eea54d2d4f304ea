// The tape feeder out: passed parts go into the pockets of a carrier tape. A window of one to four
// pockets ("Cell1" to "CellN", Cell1 the one the tape carries away first) lies under the head; the
// feeder fills it from Cell1 on and advances the tape only when the window is full and parts are
// still waiting, or when a placing pass ends. One pocket of advance moves every part of the window
// one cell towards Cell1 and lets the part of Cell1 leave.
//
// CTapeOut holds the window (`steps`: the cells filled since the tape last moved, which is also
// the index of the next cell to fill), the capacity document and the failure report of the step
// jobs; a drive supplies IoReady and Step: CTapeOut_io through three card lines
// (zio_reelout_io.h), CTapeOut_rs232 through a step server (zio_reelout_rs232.h).
//
// Step returns at once and its pockets run as a job on the shared I/O service (step_jobs.h),
// between the notices ZIO_SIG 6 (stepping begun) and 7 (ended, also when it failed). A
// failed job never leaves the job: it becomes `step_error` and `last_error`, which Last_Error
// takes; until then the drive's Step refuses. Wait and Last_Error return only after every step job
// posted before them has ended.
//
// Threads: the placing thread (the job thread, or a window, the API server or Lua while no job
// runs) calls the window operations; step jobs run on the I/O service's workers. Each drive has a
// program-wide state lock and step lock, always taken in that order; a step job takes only the
// step lock. The window's own operations raise no signal while either is held.
#pragma once

#include "machine/zio.h"
#include "media/step_jobs.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

class CTapeOut : public CZio {
public:
  // The drive's program-wide locks, which outlive every feeder.
  CTapeOut(std::string name, std::string tag, std::mutex& state_mutex, std::mutex& step_mutex);

  // io_reelout_cell_number, 1 to 4.
  int GetCellNo() override;
  // "capacity", an int "use_capacity" on its own, then the sum of the "reels" quantities; always
  // ends with the counter signal.
  void post(const std::string& js) override;
  // The capacity document refused by check_tape_capacity_post.
  void post_check(const Json::Value& document) const override;
  // Clears what failed before; BE_GENERIC "Tape Out Not IoReady: <tag>" when the drive is not ready.
  void Begin() override;
  // A tape is replaced by hand: always the replace message.
  void eXchng() override;
  // The next cell to fill, `steps` cells on from Cell1; BE_GENERIC past the last cell.
  std::shared_ptr<CSlot> Place_Current() override;
  void Place_Next(const std::shared_ptr<CSlot>& filled) override;
  // Advances past the pockets left filled by an interrupted pass.
  int BeginPlace() override;
  // Waits for the steps asked for, then raises the failure of one of them.
  int BeginCellPlace(int, const std::string&) override;
  // With a full window and parts still on the nozzles: one pocket on, the next part into CellN.
  int EndCellPlace(int, const std::string&) override;
  // Advances past every filled cell.
  int EndPlace() override;

  // Nonzero when the drive is ready for a step.
  virtual int IoReady() = 0;
  // Asks for n pockets in the background; nothing for n of 0 or less, but a refusal first while a
  // failure is pending.
  virtual void Step(int n) = 0;
  // The text of the last failed step (taken, so it is empty afterwards) and whether no step has
  // failed since the last call; clears the failure.
  virtual std::pair<std::string, bool> Last_Error();
  // Returns true once every step job posted before has ended; never false.
  virtual bool Wait();

protected:
  // Posts the job for n pockets, or nothing for n of 0 or less; what the job raises becomes
  // step_error -1 with its text.
  void post_steps(int n, std::function<void()> job);
  int step_error() const { return m_step_error; }
  void clear_step_error() { m_step_error = 0; }
  std::mutex& step_mutex() { return m_step_mutex; }
  // Records a failed step; the caller holds the step lock, as the guard shows.
  void keep_step_failure(int code, std::string text, const std::lock_guard<std::mutex>& held);
  // The same, taking the step lock itself.
  void keep_step_failure(int code, std::string text);
  // A copy of last_error, read under the step lock.
  std::string last_error_copy();

private:
  std::mutex& m_state_mutex;
  std::mutex& m_step_mutex;
  step_jobs m_jobs;
  std::atomic<int> m_steps{0};
  std::atomic<int> m_step_error{0};
  std::string m_last_error;
};
