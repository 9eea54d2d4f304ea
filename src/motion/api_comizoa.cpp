/*
 * Connects the program to the motion card by filling one table of call slots, either from the card
 * library or from the simulated card. comizoa_init chooses between them by configuration, and
 * comizoa_uninit empties the table before it lets the library go. Binding, unbinding and the list
 * of names all expand the same operation list, so a slot cannot be forgotten in one of them. The
 * sleeping helpers ask the configuration again on each call, so simulated runs do not wait for
 * hardware.
 */
#include "motion/api_comizoa.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/model.h"
#include "base/signals.h"
#include "motion/comizoa_sim.h"
#include "store/config.h"

#include <boost/chrono/duration.hpp>
#include <boost/thread/thread.hpp>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <thread>

// constinit makes the compiler insist on constant initialization: the table exists with its slots
// unbound before any constructor of a global object runs, so an early call meets the unbound error
// and not a half-built table.
constinit api_comizoa_t api_comizoa;

namespace {

// The loaded library, kept until comizoa_uninit or the end of the process.
std::unique_ptr<boost::dll::shared_library> library;

// Expands to one unbind per listed operation. The slots are emptied one after another, so during
// the pass some are still bound while others already raise the error.
void for_every_slot_unbind() {
#define COMIZOA_UNBIND(name, result, parameters) api_comizoa._##name.unbind();
  COMIZOA_ENTRIES(COMIZOA_UNBIND)
#undef COMIZOA_UNBIND
}

// Which inputs of a machine at rest the simulated card starts with: the sensors of a nozzle only
// where the model has that nozzle, its cylinder sensor only on a cylinder nozzle, the clamp sensor
// only on the clamp nozzle of the vardex family.
enum class fitted_on { every_model, nozzle, cylinder_nozzle, clamp_nozzle };
// The channel is held as a function and not as a number, so the configuration is read when the
// simulated card is set up, not when the table is built. The nozzle number counts from 1; rows
// that belong to no nozzle carry 0.
struct rest_input {
  std::int32_t (*channel)();
  fitted_on fitted;
  int nozzle;
};
// A model with two nozzles outside the vardex family gets eight of these inputs: the four for
// every model, two cylinder and two air sensors. A vardex model with one nozzle gets six: the same
// four, its air sensor and its clamp sensor.
constexpr rest_input rest_inputs[] = {
    {conf_air_sensor_i, fitted_on::every_model, 0},
    {conf_door_sensor_i, fitted_on::every_model, 0},
    {conf_nozzle1_cylinder_sensor_i, fitted_on::cylinder_nozzle, 1},
    {conf_nozzle2_cylinder_sensor_i, fitted_on::cylinder_nozzle, 2},
    {conf_nozzle3_cylinder_sensor_i, fitted_on::cylinder_nozzle, 3},
    {conf_nozzle4_cylinder_sensor_i, fitted_on::cylinder_nozzle, 4},
    {conf_nozzle1_air_sensor_i, fitted_on::nozzle, 1},
    {conf_nozzle2_air_sensor_i, fitted_on::nozzle, 2},
    {conf_nozzle3_air_sensor_i, fitted_on::nozzle, 3},
    {conf_nozzle4_air_sensor_i, fitted_on::nozzle, 4},
    {conf_nozzle1_clamp_sensor_i, fitted_on::clamp_nozzle, 1},
    {conf_automatictray_ready_i, fitted_on::every_model, 0},
    {conf_tapeout_io_ready_i, fitted_on::every_model, 0},
};

// Nozzles are numbered without gaps, so comparing with the model's count is enough: with
// nozzle_count 2, rows for nozzles 1 and 2 pass and those for 3 and 4 do not. Cylinder and clamp
// rows exclude each other for a given model.
bool fitted(const rest_input& input, const model_facts& facts) {
  const bool clamp_nozzle = facts.avatar_variant == avatar_variant_t::vardex;
  const bool has_nozzle = input.nozzle <= facts.nozzle_count;
  switch (input.fitted) {
    case fitted_on::every_model: return true;
    case fitted_on::nozzle: return has_nozzle;
    case fitted_on::cylinder_nozzle: return has_nozzle && !clamp_nozzle;
    case fitted_on::clamp_nozzle: return has_nozzle && clamp_nozzle;
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, so a
  // compiler that warns about unhandled enumerators can point to a newly added kind.
  return false;
}

// Gives the simulated card a plain function without arguments to call, which keeps the signal
// itself out of its interface.
void raise_motion_update() { sig_motion_update(); }

}  // namespace

// The slot name already carries its underscore, so a call of the unbound cmmDiGetOne reads
// "_cmmDiGetOne == 0".
void comizoa_unbound(const char* slot) { BOT_THROW(BE_GENERIC, fmt::format("{} == 0", slot)); }

// The library is opened into a local pointer, and only a complete one is bound. If loading raises,
// neither the slots nor a library held from before have changed.
void RealLoad() {
  scope_tracer tracer("RealLoad");
  std::unique_ptr<boost::dll::shared_library> loaded =
      dll_load_complete("cmmsdk.dll", "CmmSDK.DLL", comizoa_entry_names);
// get returns a reference to the exported function, hence the address operator. The result and
// parameter types come from the list and are not checked against the library, so a wrong row binds
// without an error and goes wrong at the call.
#define COMIZOA_BIND_EXPORT(name, result, parameters) api_comizoa._##name.bind(&loaded->get<result parameters>(#name));
  COMIZOA_ENTRIES(COMIZOA_BIND_EXPORT)
#undef COMIZOA_BIND_EXPORT
  library = std::move(loaded);
}

// The move callback is installed before the slots are bound, so the first move made through a slot
// already raises the signal.
void FakeLoad() {
  scope_tracer tracer("FakeLoad");
  comizoa_sim::on_move(raise_motion_update);
// Operation and signature are template arguments, so each slot gets its own simulated function at
// compile time and no lookup by name takes place.
#define COMIZOA_BIND_SIMULATED(name, result, parameters) \
  api_comizoa._##name.bind(&comizoa_sim::entry<comizoa_entry::name, result parameters>::call);
  COMIZOA_ENTRIES(COMIZOA_BIND_SIMULATED)
#undef COMIZOA_BIND_SIMULATED
  if (const char* log = std::getenv(comizoa_sim::timed_card_variable); log && *log) comizoa_sim::time_moves(log);
  // A variable that is set but empty counts as not set, as with the timing variable above.
  if (const char* held = std::getenv(comizoa_sim::held_homing_variable); held && *held)
    comizoa_sim::hold_homing_while_file_exists(held);
}

// The real branch returns before the table of resting inputs, which is therefore applied to the
// simulated card only.
void comizoa_init() {
  scope_tracer tracer("comizoa_init");
  if (!comizoa_is_fake()) {
    RealLoad();
    return;
  }
  FakeLoad();
  const model_facts& facts = machine_facts();
  // Runs after FakeLoad has set up the simulated card. The channel function is called only for
  // fitted inputs, so the channel of a nozzle the model lacks is not even read from the
  // configuration.
  for (const rest_input& input : rest_inputs)
    if (fitted(input, facts)) comizoa_sim::set_input(input.channel(), 1);
}

void comizoa_uninit() {
  // No slot may point into a library that is gone; a late call gets the unbound error instead.
  for_every_slot_unbind();
  // Does nothing after FakeLoad alone, because the pointer is then empty; a second call of
  // comizoa_uninit is harmless for the same reason.
  library.reset();
}

// The comparison is exact: "Fake" or "fake " with a blank means the real card. Changing the
// setting after comizoa_init alters the sleeps at once, but the slots stay bound as they were.
bool comizoa_is_fake() { return conf_comizoa_mounted() == "fake"; }

// When it returns early, for the simulated card or a duration of zero or less, it never reaches
// the boost sleep and is then no interruption point either.
void sleep_unless_fake(std::chrono::microseconds duration) {
  if (comizoa_is_fake() || duration.count() <= 0) return;
  boost::this_thread::sleep_for(boost::chrono::microseconds(duration.count()));
}

// Uses the standard library's sleep, so unlike sleep_unless_fake it does not react to a
// boost.thread interruption; a stop request has to wait until the settling time is over.
void sleep_for_unless_fake(std::chrono::steady_clock::duration duration) {
  if (comizoa_is_fake() || duration <= std::chrono::steady_clock::duration::zero()) return;
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + duration);
}

// The preset 0 stands in when the call leaves the variable alone, so a caller cannot tell an
// inactive input from a failed read. An unbound slot still raises.
cmm_long comizoa_read_input(std::int32_t channel) {
  cmm_long state = 0;
  api_comizoa._cmmDiGetOne(channel, &state);
  return state;
}

cmm_long comizoa_read_output(std::int32_t channel) {
  cmm_long state = 0;
  api_comizoa._cmmDoGetOne(channel, &state);
  return state;
}

std::uint32_t simulation_seed() {
  return static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count() / 100);
}
