// The tape feeders in: one fixed pick position ("Cell1") over a carrier tape that is advanced by
// one pocket after every pick. CTapeIn holds what all drives share (the one cell, the capacity and
// its document, the pick cycle: wait for the tape before the pick, start the next step after it);
// each drive supplies Step, Stop and Wait. CTapeIn_air pulses a pneumatic pusher through one card
// output; the electric drive (zio_reelin_ele.h) and the step-server drive (zio_reelin_rs232.h)
// follow the same pattern.
//
// Step returns at once; the step runs as a job on the shared I/O service (step_jobs.h), and Wait
// returns only after every step job posted before it has ended, so a pick never comes before the
// tape has moved. A step job that fails keeps its failure; the feeder's next Step (and, on the air
// and electric drives, its next Wait) raises it once.
//
// Threads: the run thread, the API server, Lua and the windows call the feeders; step jobs run on
// the I/O service's workers. The two pneumatic feeders share one step lock, so their steps never
// overlap; the step notifications ZIO_SIG 6 and 7 are raised inside that lock, so that the steps a
// listener sees do not overlap either (a listener must not wait for a feeder of the same drive).
#pragma once

#include "machine/zio.h"
#include "media/step_jobs.h"

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class CTapeIn : public CZio {
public:
  CTapeIn(std::string name, std::string tag);

  // io_reelin_cell_number, which allows only 1.
  int GetCellNo() override;
  // "capacity", or the sum of the "reels" quantities, which wins when both are there.
  void post(const std::string& js) override;
  // The capacity document refused by check_tape_capacity_post.
  void post_check(const Json::Value& document) const override;
  int Open() override { return 0; }
  void Close() override { Stop(); }
  void Begin() override { Clear_Pick_Next(); }
  // A tape is replaced by hand: always the replace message.
  void eXchng() override;
  int BeginCellPick(int, const std::string&) override;
  int AfterCellPick(int, const std::string&) override;

  virtual int Step() = 0;
  virtual int Stop() = 0;
  virtual void Wait() = 0;

protected:
  // Queues the step behind the feeder's earlier ones; what it raises is kept for the next call.
  void post_step(std::function<void()> step);
  void wait_for_steps() const { m_jobs.wait_for_posted(); }
  // Runs the step between ZIO_SIG 6 and 7 (7 also when it fails), all of it under the drive's
  // step lock.
  void stepping(std::mutex& drive, const std::function<void()>& step);
  // Marks the last step failed; the reason, when there is one, follows the report on its own line.
  void keep_step_failure(std::string reason);
  // BE_GENERIC "<tag> / Found a stepping in error!" once for a kept failure, which it clears.
  void raise_kept_step_failure();

private:
  step_jobs m_jobs;
  std::mutex m_failure_mutex;
  std::optional<std::string> m_failure;
};

// The pneumatic drive: a step is a low pulse of reelin_air_pull_time on the step output followed
// by reelin_air_push_time at 1; the output rests at 1 between steps and Stop (the base's Close)
// leaves it at 0.
class CTapeIn_air : public CTapeIn {
public:
  using CTapeIn::CTapeIn;

  int Step() override;
  int Stop() override;
  void Wait() override;

  virtual void On();
  virtual void Off();
  // The value read back, 0 for a feeder without a step output.
  virtual std::int32_t IsOn();

private:
  void step_job();
};

// The card output that steps the feeder of the tag: reelin1_..._step_o for "TapeIn1",
// reelin2_..._step_o for "TapeIn2", none for any other tag.
enum class tapein_drive { air, ele };
std::optional<std::int32_t> tapein_step_output(const std::string& tag, tapein_drive drive);
// Writes the card output (cmmDoPutOne), or reads it back (cmmDoGetOne; 0 without an output).
void tapein_output_put(std::int32_t channel, bool on);
std::int32_t tapein_output_get(std::optional<std::int32_t> channel);

// What a capacity document asks of a tape feeder, checked whole before anything changes: the
// int "capacity", the sum of the int "qty" members of the objects of "reels" (other elements add
// nothing here), the boolean "use_capacity" and the int "use_capacity". BE_GENERIC for a negative
// capacity or sum and for a sum beyond 2147483647.
struct tape_capacity_post {
  std::optional<std::int32_t> capacity;
  std::optional<std::int32_t> reels;
  std::optional<bool> use_capacity;
  std::optional<std::int32_t> use_capacity_number;
};
tape_capacity_post read_tape_capacity_post(const Json::Value& document, const std::string& tag);
// The reels' step looks up "qty" in every element of "reels" before it sets anything: an element
// that is neither an object nor null fails it with the JSON library's logic error, after the
// capacity's step has set "capacity" and reset the medium.
void look_up_reels(const Json::Value& document);
// The refusals of read_tape_capacity_post and look_up_reels, for a text judged before any is applied.
void check_tape_capacity_post(const Json::Value& document, const std::string& tag);
// Capacity in use (or as "use_capacity" says), the capacity, then the medium's Reset.
void set_tape_capacity(CZio& medium, std::int32_t capacity, std::optional<bool> use_capacity);
