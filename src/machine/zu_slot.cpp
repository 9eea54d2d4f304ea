/*
 * Holds a slot's payload, used flag and taught position, and tells both its own subscribers and
 * its owner when they change. Setting keys derive from node_name, which includes the owner's tag
 * while the owner lives. CSlot supplies the signalling and the load and store helpers; CSlot_p
 * binds them to its "ord" key. The cached used flag follows the settings through sync_kept_flag.
 */
#include "machine/zu_slot.h"

#include "base/botex.h"
#include "base/utils.h"
#include "options/labeled_keys.h"
#include "store/settings.h"

namespace {

const char* const k_no_position = "0 0 0";

std::string holder_name_of(const std::shared_ptr<CSlotFactory>& owner, const std::string& slot_name) {
  return owner ? owner->ZioTag() + "$" + slot_name : slot_name;
}

}  // namespace

void sync_kept_flag(std::atomic<bool>& flag, std::atomic<std::uint64_t>& kept_at, const std::function<bool()>& read) {
  // Taken before the read, so a change arriving during it makes the next call read again. The kept
  // value is the count plus one, leaving 0 for nothing kept: at 7 changes 8 is stored, and at 8
  // changes the test wants 9 and reads.
  const std::uint64_t changes = settings_changes();
  if (kept_at.load() == changes + 1) return;
  const std::uint64_t logged = settings_gets_logged_here();
  flag = read();
  // A read that was logged is not kept, so the next call performs it again.
  kept_at = settings_gets_logged_here() == logged ? changes + 1 : 0;
}

bool same_position(const zu_point_t& point, double x, double y, double z) {
  return point.x == x && point.y == y && point.z == z;
}

CSlot::CSlot(const std::shared_ptr<CSlotFactory>& owner, std::string slot_name)
    : CHolder(holder_name_of(owner, slot_name)), m_slot_name(std::move(slot_name)), m_owner(owner) {}

CSlot::~CSlot() {
  // The connected lambdas hold a bare this, so they must not outlive the slot.
  for (auto& watch : m_height_watches) watch.disconnect();
}

void CSlot::Load(std::int64_t id) {
  // The payload changes before the signals, so listeners find the new id.
  CHolder::Load(id);
  notify_owner(SLOT_SIG_PAYLOAD);
  raise(SLOT_SIG_PAYLOAD);
}

std::int64_t CSlot::Unload() {
  const auto id = CHolder::Unload();
  notify_owner(SLOT_SIG_PAYLOAD);
  raise(SLOT_SIG_PAYLOAD);
  return id;
}

void CSlot::Use(bool on) {
  // Writes the setting alone; the cached m_used follows at the next Sync_Used.
  settings_set_int64(used_key_of(node_name()), on ? 1 : 0);
  raise(SLOT_SIG_USABLE);
  notify_owner(SLOT_SIG_USABLE);
}

void CSlot::Sync_Used() {
  // Without its owner the slot's key is another one, which no read kept so far was of.
  if (m_owner.expired()) m_used_kept_at = 0;
  sync_kept_flag(m_used, m_used_kept_at, [this] { return Used(); });
}

bool CSlot::Used() const { return settings_get_int64(used_key_of(node_name()), 1) != 0; }

bool CSlot::used_under(const std::string& io_model) const { return settings_get_int64(used_key_under(io_model), 1) != 0; }

std::string CSlot::used_key_under(const std::string& io_model) const { return used_key_of(node_name_under(io_model)); }

std::string CSlot::used_key_of(const std::string& node) { return join_with_dot({node, "Used"}); }

void CSlot::mark_bad(bool bad) {
  m_bad_mark = bad;
  raise(SLOT_SIG_USABLE);
  notify_owner(SLOT_SIG_USABLE);
}

std::string CSlot::node_name() const {
  const auto zio = owner();
  return zio ? zio->ZioTag() + "_" + m_slot_name : m_slot_name;
}

// Ignores the model here, so used_under equals Used unless a derived class names its node per
// model.
std::string CSlot::node_name_under(const std::string&) const { return node_name(); }

void CSlot::set_org(double, double, double) { BOT_THROW(BE_GENERIC, "SLOT / DO NOT CALL THIS."); }

void CSlot::persist() { BOT_THROW(BE_GENERIC, "SLOT / DO NOT CALL THIS."); }

void CSlot::update_position() {
  raise(SLOT_SIG_POSITION);
  notify_owner(SLOT_SIG_POSITION);
}

void CSlot::height_watch(const std::shared_ptr<CSlot>& watched) {
  m_height_watches.push_back(watched->get_slot_height_update_signal().connect(
      [this](int code, CSlot* source) { return height_watcher(code, source); }, boost::signals2::at_back));
}

int CSlot::height_watcher(int, CSlot* source) {
  z = source->z;
  // The base persist throws, so a watching slot needs a class that can store its position, such as
  // CSlot_p.
  persist();
  raise(SLOT_SIG_POSITION);
  return 0;
}

void CSlot::notify_owner(SLOT_SIG code) const {
  if (const auto zio = owner()) zio->sig_slot_update(m_slot_name, code);
}

void CSlot::load_position(const std::string& key, bool per_label) {
  const auto text = per_label ? get_labeled_string(key, k_no_position) : settings_get_string(key, k_no_position);
  // Parsed whole before the assignments, so a parse error leaves the old position.
  const auto point = parse_position_conf(text);
  x = point->x;
  y = point->y;
  z = point->z;
}

void CSlot::store_position(const std::string& key, bool per_label) const {
  const auto text = format_position_conf(std::make_shared<zu_point_t>(x, y, z));
  if (per_label) {
    set_labeled_string(key, text);
  } else {
    settings_set_string(key, text);
  }
}

CSlot_p::CSlot_p(const std::shared_ptr<CSlotFactory>& owner, std::string slot_name) : CSlot(owner, std::move(slot_name)) {}

// An owned slot keeps its position per label, one without an owner in the plain settings. persist
// must make the same choice, or it would write where this does not read.
void CSlot_p::load_from_db() { load_position(ord_key(), owner() != nullptr); }

void CSlot_p::persist() { store_position(ord_key(), owner() != nullptr); }

void CSlot_p::set_org(double x_, double y_, double z_) {
  // An unchanged position is not written again, but the update signals below still go out.
  if (!same_position(*this, x_, y_, z_)) {
    x = x_;
    y = y_;
    z = z_;
    persist();
  }
  update_position();
}

std::string CSlot_p::ord_key() const { return join_with_dot({node_name(), "ord"}); }
