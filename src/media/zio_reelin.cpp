/*
 * Advances the carrier tape of a feeder after each pick and sets its part capacity from a JSON
 * document. AfterCellPick calls Step, which queues the movement as a job and returns;
 * BeginCellPick calls Wait, which lets the queued jobs end first. A failure inside a job has no
 * caller to reach, so it is kept and thrown from a later Step or Wait. Capacity documents are read
 * into one structure, with negative and oversized numbers refused, before set_tape_capacity
 * applies them.
 */
#include "media/zio_reelin.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/json_utils.h"
#include "base/locale.h"
#include "motion/api_comizoa.h"
#include "options/options.h"
#include "store/config.h"

#include <chrono>
#include <limits>
#include <utility>

namespace {

// Both pneumatic feeders step through one valve block: never two steps at once.
std::mutex reelin_air_step_mutex;

// The channels are functions, not values, so each lookup asks the configuration anew.
struct step_output_row {
  const char* tag;
  std::int32_t (*air)();
  std::int32_t (*ele)();
};
constexpr step_output_row step_outputs[] = {
    {"TapeIn1", conf_reelin1_air_step_o, conf_reelin1_ele_step_o},
    {"TapeIn2", conf_reelin2_air_step_o, conf_reelin2_ele_step_o},
};

// An absent, null or non-integer member and a number beyond 32 bits all count as not given. The
// document must be an object or null, since the library refuses a lookup by name in other kinds.
std::optional<std::int32_t> int_member(const Json::Value& document, const char* name) {
  const Json::Value& member = document[name];
  if (member.isNull() || !member.isInt()) return std::nullopt;
  return member.asInt();
}

}  // namespace

// ---- the capacity document ----------------------------------------------------------------------

tape_capacity_post read_tape_capacity_post(const Json::Value& document, const std::string& tag) {
  const auto refuse_negative = [&tag](std::int64_t capacity) {
    if (capacity < 0)
      BOT_THROW(BE_GENERIC, translate_format("{1} / a capacity of {2} is negative.", {tag, std::to_string(capacity)}));
  };
  tape_capacity_post asked;
  if (!document.isObject()) return asked;
  asked.capacity = int_member(document, "capacity");
  if (asked.capacity) refuse_negative(*asked.capacity);
  asked.use_capacity_number = int_member(document, "use_capacity");
  // To the library a JSON true is no integer and 1 is no boolean, so at most one of the two fields
  // is filled.
  const Json::Value& use = document["use_capacity"];
  if (use.isBool()) asked.use_capacity = use.asBool();

  const Json::Value& reels = document["reels"];
  if (reels.isArray()) {
    // Summed in 64 bits: many large reels must not wrap into a small or negative capacity.
    std::int64_t sum = 0;
    for (const Json::Value& reel : reels) {
      // An object without an integer "qty" adds nothing: quantities of 3000 and 2000 beside such
      // an object give 5000.
      const auto qty = reel.isObject() ? int_member(reel, "qty") : std::nullopt;
      if (qty) sum += *qty;
    }
    refuse_negative(sum);
    if (sum > std::numeric_limits<std::int32_t>::max())
      BOT_THROW(BE_GENERIC, translate_format("{1} / the reels hold {2} parts, more than 2147483647.",
                                             {tag, std::to_string(sum)}));
    // The two checks above make the cast exact. An empty array asks for a capacity of 0, unlike an
    // absent one, which asks for nothing.
    asked.reels = static_cast<std::int32_t>(sum);
  }
  return asked;
}

void look_up_reels(const Json::Value& document) {
  if (!document.isObject()) return;
  const Json::Value& reels = document["reels"];
  if (!reels.isArray()) return;
  for (const Json::Value& reel : reels) static_cast<void>(reel["qty"]);
}

void check_tape_capacity_post(const Json::Value& document, const std::string& tag) {
  read_tape_capacity_post(document, tag);
  look_up_reels(document);
}

void set_tape_capacity(CZio& medium, std::int32_t capacity, std::optional<bool> use_capacity) {
  // Setting a capacity switches its use on unless the document says otherwise, hence the order of
  // these two calls.
  medium.use_iocap_set(true);
  if (use_capacity) medium.use_iocap_set(*use_capacity);
  medium.iocap_set(capacity);
  medium.Reset();
}

// ---- the card output of a feeder ----------------------------------------------------------------

std::optional<std::int32_t> tapein_step_output(const std::string& tag, tapein_drive drive) {
  for (const auto& row : step_outputs) {
    if (tag == row.tag) return drive == tapein_drive::air ? row.air() : row.ele();
  }
  return std::nullopt;
}

void tapein_output_put(std::int32_t channel, bool on) { api_comizoa._cmmDoPutOne(channel, on ? 1 : 0); }

std::int32_t tapein_output_get(std::optional<std::int32_t> channel) {
  if (!channel) return 0;
  cmm_long state = 0;
  api_comizoa._cmmDoGetOne(*channel, &state);
  return state;
}

// ---- the base -------------------------------------------------------------------------------------

CTapeIn::CTapeIn(std::string name, std::string tag) : CZio(std::move(name), std::move(tag)) {}

int CTapeIn::GetCellNo() { return option_io_reelin_cell_number_value(); }

void CTapeIn::post(const std::string& js) {
  const Json::Value document = string_to_json(js);
  const tape_capacity_post asked = read_tape_capacity_post(document, ZioTag());
  // With a capacity of 500 and reels summing to 800 both are applied in turn, each with a Reset,
  // and 800 remains.
  if (asked.capacity) set_tape_capacity(*this, *asked.capacity, asked.use_capacity);
  look_up_reels(document);
  if (asked.reels) set_tape_capacity(*this, *asked.reels, asked.use_capacity);
}

void CTapeIn::post_check(const Json::Value& document) const { check_tape_capacity_post(document, ZioTag()); }

void CTapeIn::eXchng() {
  BOT_THROW(BE_GENERIC, translate_format("Please replace the {1} with a new one.", {ZioTag()}));
}

int CTapeIn::BeginCellPick(int, const std::string&) {
  Wait();
  return 0;
}

int CTapeIn::AfterCellPick(int, const std::string&) {
  Step();
  return 0;
}

void CTapeIn::post_step(std::function<void()> step) {
  m_jobs.post(shared_from_this(), std::move(step), [this](const std::string& failure) {
    BOT_LOG(error) << ZioTag() << " step failed: " << failure;
    keep_step_failure(failure);
  });
}

void CTapeIn::stepping(std::mutex& drive, const std::function<void()>& step) {
  const std::lock_guard lock(drive);
  step_between_notices([this] { raise(ZIO_SIG_STEP_BEGIN); }, step, [this] { raise(ZIO_SIG_STEP_END); });
}

void CTapeIn::keep_step_failure(std::string reason) {
  const std::lock_guard lock(m_failure_mutex);
  // A second failure before the first is reported replaces it.
  m_failure = std::move(reason);
}

void CTapeIn::raise_kept_step_failure() {
  std::optional<std::string> failure;
  {
    const std::lock_guard lock(m_failure_mutex);
    // Taken and cleared in one step under the lock, so two threads cannot both report the same
    // failure.
    failure = std::exchange(m_failure, std::nullopt);
  }
  if (!failure) return;
  BOT_THROW(BE_GENERIC, ZioTag() + " / Found a stepping in error!" + (failure->empty() ? "" : "\n" + *failure));
}

// ---- the pneumatic drive --------------------------------------------------------------------------

int CTapeIn_air::Step() {
  // A kept failure is thrown before anything is queued, so that call moves no tape; the next one
  // queues a step again.
  raise_kept_step_failure();
  post_step([this] { step_job(); });
  return 0;
}

void CTapeIn_air::step_job() {
  stepping(reelin_air_step_mutex, [this] {
    // The output rests at 1, so the pulse starts by going to 0; with times of 30 and 50 ms the
    // shared lock is held for about 80 ms.
    Off();
    sleep_unless_fake(std::chrono::milliseconds(option_reelin_air_pull_time_value()));
    On();
    sleep_unless_fake(std::chrono::milliseconds(option_reelin_air_push_time_value()));
  });
}

int CTapeIn_air::Stop() {
  Off();
  return 0;
}

void CTapeIn_air::Wait() {
  wait_for_steps();
  raise_kept_step_failure();
  // Taken and dropped at once: it holds the pick back until a running step of the other feeder,
  // which shares the lock, has ended.
  const std::lock_guard lock(reelin_air_step_mutex);
}

void CTapeIn_air::On() {
  if (const auto channel = tapein_step_output(ZioTag(), tapein_drive::air)) tapein_output_put(*channel, true);
}

void CTapeIn_air::Off() {
  if (const auto channel = tapein_step_output(ZioTag(), tapein_drive::air)) tapein_output_put(*channel, false);
}

std::int32_t CTapeIn_air::IsOn() { return tapein_output_get(tapein_step_output(ZioTag(), tapein_drive::air)); }
