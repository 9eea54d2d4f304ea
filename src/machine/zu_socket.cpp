/*
 * Counts the programming results of one socket and builds the keys under which its settings are
 * stored. A loaded parcel gets its result once through parcel_inside, which updates the socket's
 * counters and the row of fails shared by all sockets; reset takes the parcel out and starts the
 * socket's own counts again. Names carry the adapter model between site tag and socket name, so
 * another model option leads to another stored position and used flag.
 */
#include "machine/zu_socket.h"

#include "base/botex.h"
#include "machine/Parcel.h"
#include "machine/zio.h"
#include "options/labeled_keys.h"
#include "options/options.h"

#include <fmt/format.h>

std::atomic<std::int32_t> global_fail_in_row{0};

namespace {

std::string without_dots(std::string_view part) {
  std::string kept;
  append_without_dots(kept, part);
  return kept;
}

}  // namespace

// The tail is built from GetSlotName() because socket_name has already been moved into the base.
// With tag "A.1", model "B.2" and socket "S1" the used key becomes "A1_B2_S1.Used".
CSocket::CSocket(const std::shared_ptr<CZio>& site, std::string socket_name)
    : CSlot(site, std::move(socket_name)),
      m_used_key_head(site ? without_dots(site->ZioTag()) + "_" : std::string()),
      m_used_key_tail(used_key_of("_" + GetSlotName())) {}

void CSocket::Load(std::int64_t id) {
  CSlot::Load(id);
  GetPayload();
}

void CSocket::Use(bool on) {
  CSlot::Use(on);
  // Only this socket's row ends here; global_fail_in_row runs on until some socket passes.
  m_fail_in_row.exchange(0);
}

std::string CSocket::node_name() const { return node_name_under(option_machine_io_model_value()); }

std::string CSocket::node_name_under(const std::string& io_model) const {
  const auto site = owner();
  if (!site) return GetSlotName();
  return site->ZioTag() + "_" + io_model + "_" + GetSlotName();
}

std::string CSocket::used_key_under(const std::string& io_model) const {
  if (!owner()) return CSlot::used_key_under(io_model);
  std::string key;
  key.reserve(m_used_key_head.size() + io_model.size() + m_used_key_tail.size());
  key += m_used_key_head;
  append_without_dots(key, io_model);
  key += m_used_key_tail;
  return key;
}

std::string CSocket::ord_key() const { return join_with_dot({node_name(), "ord"}); }

void CSocket::load_from_db() { load_position(ord_key(), true); }

void CSocket::set_org(double x_, double y_, double z_) {
  // An unchanged position costs no write to the store. A NaN coordinate never compares equal, so
  // it always goes on to be stored.
  if (same_position(*this, x_, y_, z_)) return;
  x = x_;
  y = y_;
  z = z_;
  store_position(ord_key(), true);
}

void CSocket::reset() {
  if (GetPayload()) Unload();
  m_fail_in_row.exchange(0);
  m_pass = 0;
  m_fail = 0;
  update_result();
}

void CSocket::parcel_inside(int result) {
  const auto parcel = GetPayload();
  if (!parcel) BOT_THROW(BE_GENERIC, fmt::format("no parcel found inside the socket: {}", GetSlotName()));
  const auto code = parcel->status_code();
  // A negative code means that the parcel has no result yet, so a second result for the same
  // parcel is refused before any counter moves.
  if (code >= 0) {
    BOT_THROW(BE_GENERIC, fmt::format("Socket: {}, code: {}, parcel: {}. code should be less than zero.",
                                      GetSlotName(), code, parcel->id()));
  }
  parcel->set_status_code(result);
  notify_owner(SLOT_SIG_RESULT);
  if (result != 0) {
    ++m_fail_in_row;
    ++global_fail_in_row;
    ++m_fail;
  } else {
    m_fail_in_row.exchange(0);
    global_fail_in_row.exchange(0);
    ++m_pass;
  }
  // Raised after the counters have changed, so that a subscriber reading them in its handler finds
  // this result included.
  raise(SLOT_SIG_RESULT);
}

std::int32_t CSocket::GetPayloadCode() const {
  // The local pointer keeps the part alive between the test and the read. A part whose code is
  // still -1 looks the same as an empty socket.
  const auto part = held_parcel();
  return part ? part->status_code() : -1;
}

std::int32_t CSocket::payload_code(const std::shared_ptr<CParcel>& part) { return part ? part->status_code() : -1; }

std::int64_t CSocket::GetHunger() const {
  std::lock_guard lock(m_hunger_mutex);
  return m_hunger;
}

void CSocket::SetHunger(std::int64_t hunger) {
  std::lock_guard lock(m_hunger_mutex);
  m_hunger = hunger;
}

void CSocket::IncHunger() {
  std::lock_guard lock(m_hunger_mutex);
  ++m_hunger;
}

std::int32_t CSocket::GetVisionHunger() const {
  std::lock_guard lock(m_vision_mutex);
  return m_vision_hunger;
}

void CSocket::set_color(SLOT_COLOR_CODE color) {
  m_color = color;
  raise(SLOT_SIG_COLOR, color);
}
