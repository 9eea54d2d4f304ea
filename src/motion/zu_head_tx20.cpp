/*
 * Switches a nozzle clamp through one output and one sensor, and carries out picks, places and
 * height probes with it. A pick or place hands its row of tables to choose, which selects one by
 * the model's clamp column and, where the row has a safe table, by the machine label; run then
 * performs that table's steps in order. The tables are fixed, but the model, the label and the
 * option times are asked while a call runs, so a changed setting counts from its next use. Height
 * probing has no table: probe spells out its own sequence.
 */
#include "motion/zu_head_tx20.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/locale.h"
#include "machine/zu_socket.h"
#include "motion/api_comizoa.h"
#include "options/options.h"
#include "store/config.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

// ---- nozzle ----

long CZuNozzle_vardex::Clamp(bool on) {
  put_output(conf_nozzle1_clamp_o(), on ? 1 : 0);
  return 0;
}

long CZuNozzle_vardex::Unclamp(bool on) { return Clamp(!on); }

// With sensor and output both at 1 the answer is false: a clamp that has been told to hold is not
// taken for released, even while its sensor still says so. A sensor that does not read 1 settles
// the answer before the output is asked.
bool CZuNozzle_vardex::IsUnclamped() {
  if (comizoa_read_input(conf_nozzle1_clamp_sensor_i()) != 1) return false;
  return comizoa_read_output(conf_nozzle1_clamp_o()) != 1;
}

// ---- procedures ----

// One step of a procedure; a sleep lasts `ms`, or the option's milliseconds when it names one.
struct CZuHead_vardex::step {
  // Each kind needs its case in run: the switch there has no default, so a kind without one would
  // be passed over in silence.
  enum kind_t {
    engage,
    release,
    pause,
    log_z,
    lower,
    rise,
    suck,
    puff,
    shut,
    wait_released,
    wait_vacuum_off,
    check_vacuum,
    check_clamp,
    fail_on_clamp,
    clear_failures,
  } kind;
  // Read by a pause alone, and there only while option_ms is null; an entry such as {engage}
  // leaves both at their defaults.
  std::int32_t ms = 0;
  std::int32_t (*option_ms)() = nullptr;
};

// The procedures of one operation: with the clamp at the cells, with it at the sockets, and with it
// at the sockets in safe mode (empty where the operation has no safe mode, and no lookup is made).
struct CZuHead_vardex::procedures {
  procedure at_slots;
  procedure at_sockets;
  // The spans own nothing. They point at the constant tables below, which live as long as the
  // program, and an empty one is what choose tests for.
  procedure safe;
};

namespace {

using step = CZuHead_vardex::step;
using enum CZuHead_vardex::step::kind_t;

constexpr step sleep_ms(std::int32_t ms) { return {pause, ms, nullptr}; }
// Keeps the function, not its value, so the option is asked each time run reaches the step.
constexpr step sleep_ms(std::int32_t (*option_ms)()) { return {pause, 0, option_ms}; }

constexpr auto pick_stable_slot = option_motion_pp_pick_stable_time_at_slot_value;
constexpr auto pick_stable_socket = option_motion_pp_pick_stable_time_at_socket_value;
constexpr auto pick_wait_socket = option_motion_pp_pick_wait_at_socket_value;
constexpr auto place_wait_socket = option_motion_pp_place_wait_at_socket_value;
constexpr auto puff_slot = option_motion_pp_place_puff_time_at_slot_value;
constexpr auto puff_socket = option_motion_pp_place_puff_time_at_socket_value;
constexpr auto place_stable_slot = option_motion_pp_place_stable_time_at_slot_value;
constexpr auto place_stable_socket = option_motion_pp_place_stable_time_at_socket_value;

// Clamp at the cells (A), at the sockets (B); 1 to 4: pick from a cell, from a socket, place into
// a cell, into a socket; B4s: into a socket in safe mode.
constexpr step a1[] = {{engage}, sleep_ms(500), {log_z}, {lower}, {suck}, sleep_ms(pick_stable_slot),
                       {release}, sleep_ms(500), {rise}, {wait_released}, {check_vacuum}};
// Nothing engages the clamp here; the release after the rise only makes sure of its state before
// wait_released asks the sensors.
constexpr step a2[] = {{log_z}, {lower}, {suck}, sleep_ms(pick_stable_socket),
                       {rise}, {release}, {wait_released}, {check_vacuum}};
// There is no puff step: the vacuum is shut off and the puff time merely passes. The clamp lets go
// while z is still down and has 600 ms to open before the rise.
constexpr step a3[] = {{engage}, {lower}, sleep_ms(600), {shut}, {wait_vacuum_off},
                       sleep_ms(puff_slot), sleep_ms(place_stable_slot), sleep_ms(100),
                       {release}, sleep_ms(600), {rise}, {clear_failures}};
constexpr step a4[] = {sleep_ms(place_wait_socket), {log_z}, {lower}, {puff}, {wait_vacuum_off},
                       sleep_ms(puff_socket), {shut}, sleep_ms(place_stable_socket),
                       {release}, {rise}, {wait_released}, {clear_failures}};
constexpr step b1[] = {{log_z}, {lower}, {suck}, sleep_ms(pick_stable_slot),
                       {rise}, {wait_released}, {check_vacuum}};
// check_clamp has to stand before the release, since afterwards a released clamp is the normal
// reading. fail_on_clamp stands last, so its exception leaves only after the rise, the release and
// the vacuum check have run.
constexpr step b2[] = {{engage}, sleep_ms(pick_wait_socket), {log_z}, {lower}, {suck}, sleep_ms(pick_stable_socket),
                       {rise}, {check_clamp}, {release}, {wait_released}, {check_vacuum}, {fail_on_clamp}};
constexpr step b3[] = {{log_z}, {lower}, {puff}, {wait_vacuum_off}, sleep_ms(puff_slot), {shut},
                       sleep_ms(place_stable_slot), {rise}, {clear_failures}};
constexpr step b4[] = {{engage}, sleep_ms(place_wait_socket), {log_z}, {lower}, {puff}, {wait_vacuum_off},
                       sleep_ms(puff_socket), {shut}, sleep_ms(place_stable_socket),
                       {check_clamp}, {release}, {rise}, {wait_released}, {clear_failures}, {fail_on_clamp}};
// Differs from b4 only in the place of the rise: here it comes before check_clamp and release,
// there between release and wait_released. The clamp is therefore read after the rise instead of
// before it.
constexpr step b4s[] = {{engage}, sleep_ms(place_wait_socket), {log_z}, {lower}, {puff}, {wait_vacuum_off},
                        sleep_ms(puff_socket), {shut}, sleep_ms(place_stable_socket),
                        {rise}, {check_clamp}, {release}, {wait_released}, {clear_failures}, {fail_on_clamp}};

constexpr CZuHead_vardex::procedures pick_at_slot{a1, b1, {}};
// Both socket columns hold b2, so a pick takes the same steps either way; the filled safe column
// only makes choose call safe_mode, with its trace records.
constexpr CZuHead_vardex::procedures pick_at_socket{a2, b2, b2};
constexpr CZuHead_vardex::procedures place_at_slot{a3, b3, {}};
constexpr CZuHead_vardex::procedures place_at_socket{a4, b4, b4s};

constexpr auto sensor_wait = std::chrono::milliseconds(1000);

}  // namespace

CZuHead_vardex::CZuHead_vardex(model_source model) : m_model(model) {}

bool CZuHead_vardex::clamps_at_slots() const {
  return model_facts_of(m_model()).nozzle_clamp == nozzle_clamp_t::clamp_at_slots;
}

// The label must equal a whole entry, case included: in the list "A1 A2" the label A1 is found and
// A is not.
bool CZuHead_vardex::safe_mode() {
  std::vector<std::string> labels;
  // Single blanks only: two in a row leave an empty label between them, as the list is written.
  boost::split(labels, conf_tx20_safe_pp(), boost::is_any_of(" "));
  const std::string label = option_machine_io_label_value();
  BOT_LOG(trace) << fmt::format("looking for {} in {}", label, fmt::join(labels, ", "));
  if (std::find(labels.begin(), labels.end(), label) == labels.end()) return false;
  BOT_LOG(trace) << fmt::format("safe mode pick for {}.", label);
  return true;
}

// The clamp column is decided first, so a model that clamps at the cells places into a socket with
// a4 even when its label is listed for safe mode.
CZuHead_vardex::procedure CZuHead_vardex::choose(const procedures& row) const {
  if (clamps_at_slots()) return row.at_slots;
  if (row.safe.empty()) return row.at_sockets;
  return safe_mode() ? row.safe : row.at_sockets;
}

// Relies on listed running parallel to nozzles, as check_clamp pairs listed[i] with nozzles[i]. An
// exception from a step leaves at once, and the remaining steps are not run.
void CZuHead_vardex::run(procedure steps, double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                         cmm_long blocking) {
  const zu_nozzle_list listed = nozzles_at(nozzles);
  // The listed nozzles whose clamp reported released while it should have held.
  nozzle_index_list abnormal;
  for (const step& s : steps) {
    switch (s.kind) {
      case step::engage:
        for (const auto& nozzle : listed) nozzle->Clamp(true);
        break;
      case step::release:
        for (const auto& nozzle : listed) nozzle->Unclamp(true);
        break;
      // The option wins over ms: sleep_ms(500) waits 500 ms, sleep_ms(puff_slot) as long as the
      // option says at this moment.
      case step::pause: sleep_unless_fake(std::chrono::milliseconds(s.option_ms ? s.option_ms() : s.ms)); break;
      case step::log_z: BOT_LOG(debug) << "using z: " << z; break;
      case step::lower: _z_to(z, blocking); break;
      case step::rise: _z_to(SafeZ(), blocking); break;
      case step::suck:
        for (const auto& nozzle : listed) nozzle->Suck();
        break;
      case step::puff:
        for (const auto& nozzle : listed) nozzle->Puff();
        break;
      case step::shut:
        for (const auto& nozzle : listed) nozzle->Shut();
        break;
      case step::wait_released: f_wait_for_bool(each_nozzle(listed, &CZuNozzle::IsUnclamped), sensor_wait, true); break;
      case step::wait_vacuum_off: f_wait_for_bool(each_nozzle(listed, &CZuNozzle::IsSucked), sensor_wait, false); break;
      case step::check_vacuum:
        vacuum_check(nozzles, failures, "Abnormal air pressure sensor status at nozzle {} ");
        break;
      // Only takes note; raising is left to fail_on_clamp. The entries are nozzle indexes, not
      // positions in the list: for nozzles {2, 5} with the second one reporting released, abnormal
      // holds 5.
      case step::check_clamp:
        abnormal.clear();
        for (std::size_t i = 0; i < listed.size(); ++i)
          if (listed[i]->IsUnclamped()) abnormal.push_back(nozzles[i]);
        break;
      // Names the first noted nozzle only, counted from 1: index 5 is reported as nozzle 6.
      case step::fail_on_clamp:
        if (!abnormal.empty())
          BOT_THROW(BE_GENERIC,
                    translate_format("Abnormal sensor error at nozzle {1} ", {std::to_string(abnormal.front() + 1)}));
        break;
      case step::clear_failures: failures.clear(); break;
    }
  }
}

void CZuHead_vardex::real_pick_from_slot(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                                         cmm_long blocking) {
  run(choose(pick_at_slot), z, nozzles, failures, blocking);
}

void CZuHead_vardex::real_place_to_slot(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                                        cmm_long blocking) {
  run(choose(place_at_slot), z, nozzles, failures, blocking);
}

void CZuHead_vardex::real_pick_from_socket(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                                           cmm_long blocking) {
  run(choose(pick_at_socket), z, nozzles, failures, blocking);
}

void CZuHead_vardex::real_place_to_socket(double z, const nozzle_index_list& nozzles, nozzle_index_list& failures,
                                          cmm_long blocking) {
  run(choose(place_at_socket), z, nozzles, failures, blocking);
}

// ---- head ----

long CZuHead_vardex::NozzleDown(int) {
  with_lock([this] { _z_to(conf_norm_z(), 1); });
  return 0;
}

bool CZuHead_vardex::nozzle_ready() {
  return every_nozzle([](CZuNozzle& nozzle) { return nozzle.IsUnclamped(); },
                      "ACTION GUARD: Nozzle Clamp is not in position: {}");
}

// The outputs are all switched before the wait begins, so the clamps open side by side and share
// one time-out. Places of the head without a nozzle are skipped.
int CZuHead_vardex::UnclampAll(duration timeout) {
  for (const auto& nozzle : GetNozzles())
    if (nozzle) nozzle->Unclamp(true);
  return static_cast<int>(wait_for_nozzles([](CZuNozzle& nozzle) { return nozzle.IsUnclamped(); }, timeout));
}

// ---- height probing ----

int CZuHead_vardex::probe_height(const std::shared_ptr<zu_point_t>& spot, double z_limit, double* result, int n,
                                 duration limit) {
  int answer = -1;
  // probe takes no lock itself; the whole sequence, from the first rise to the released clamp, is
  // one hold of the mutex.
  with_lock([&] { answer = probe(spot, z_limit, result, n, limit); });
  return answer;
}

// When probe_prepare refuses, -1 comes back before this function has moved z or started the
// suction; past that point the only value returned is 0.
int CZuHead_vardex::probe(const std::shared_ptr<zu_point_t>& spot, double z_limit, double* result, int n,
                          duration limit) {
  const std::shared_ptr<CZuNozzle> nozzle = nozzle_at(n);
  if (!probe_prepare(*nozzle, z_limit)) return -1;
  _z_to(SafeZ(), 1);
  nozzle->Suck();
  const bool at_slots = clamps_at_slots();
  // A spot that is not a CSocket counts as a cell, a null one included.
  const bool at_socket = std::dynamic_pointer_cast<CSocket>(spot) != nullptr;
  // True in two of the four cases: a cell on a model that clamps at the cells (false != true) and
  // a socket on one that clamps at the sockets (true != false). The clamp then gets half a second
  // to close before the descent.
  if (at_socket != at_slots) {
    nozzle->Clamp(true);
    sleep_unless_fake(std::chrono::milliseconds(500));
  }
  if (!at_slots && conf_use_air_flow_meter()) sleep_unless_fake(std::chrono::milliseconds(100));

  // A releases the clamp before z rises, B once z is up.
  const auto release = [&] { nozzle->Unclamp(true); };
  // One closing sequence for two uses: descend_to_contact receives it, and probe runs it itself
  // after the contact.
  const auto stop = [&] {
    if (at_slots)
      probe_stop(*nozzle, std::chrono::milliseconds(100), release, {});
    else
      probe_stop(*nozzle, std::chrono::milliseconds(200), {}, release);
  };
  const double contact = descend_to_contact(*nozzle, z_limit, stop);
  if (!at_slots) BOT_LOG(debug) << "autoheight done.";
  // Stored before the closing stop and the wait, so the caller already has the height if the clamp
  // then fails to report. A null result is allowed.
  if (result) *result = contact;
  stop();
  wait_for_sensor([&] { return nozzle->IsUnclamped(); }, limit,
                  translate_format("The clamp of nozzle {1} did not report released after probing the height.",
                                   {std::to_string(n + 1)}));
  return 0;
}
