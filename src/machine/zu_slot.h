// Slots: the places of the machine that hold at most one part and have a position (a cell of a
// medium, a reference corner, a programmer socket, a nozzle, the head). `CSlot` is a holder that is
// also a point, belongs to a medium or site (weakly), carries usability flags and announces every
// change on its SLOT_SIG signal and to its owner. `CSlot_p` is a slot whose taught position lives in
// the settings store under "<node name>.ord" (per configuration label when it has an owner).
//
// Flags are atomic: scripts and teaching windows set them while other threads read them. Loading
// and unloading one slot happens on one thread at a time (the job thread, or a command while no
// job runs). Signals run their subscribers on the calling thread.
#pragma once

#include "base/zu_point.h"
#include "machine/backend.h"
#include "machine/holder.h"

#include <boost/signals2/optional_last_value.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CSlot;
class CZio;

// The base of everything that makes and owns slots, which is every medium and programmer site
// (CZio): its slot map, and what a slot asks of its owner, the tag its names begin with and the
// announcement that one of its slots changed. A slot knows no more of its owner than this.
class CSlotFactory {
public:
  using slot_map = std::map<std::string, std::shared_ptr<CSlot>>;

  virtual ~CSlotFactory() = default;
  // The map itself: the run walks it many times a step. It is rebuilt only while no job runs (the
  // opening, a configuration load, a teaching window) or by the job's own begin, so a reader on the
  // job thread, or on a site worker while the job runs, may keep the reference for its walk.
  const slot_map& GetSlotMap() const { return m_slots; }

  virtual const std::string& ZioTag() const = 0;
  virtual void sig_slot_update(const std::string& slot_name, int slot_sig) = 0;

protected:
  slot_map m_slots;
};

class CSlot : public CHolder, public zu_point_t, public CBackEnd<SLOT_SIG> {
public:
  using height_signal_t = boost::signals2::signal<int(int, CSlot*), boost::signals2::optional_last_value<int>>;

  // The owner may be empty; its tag is read once, here, for the holder name.
  CSlot(const std::shared_ptr<CSlotFactory>& owner, std::string slot_name);
  ~CSlot() override;
  CSlot(const CSlot&) = delete;
  CSlot& operator=(const CSlot&) = delete;

  const std::string& GetSlotName() const { return m_slot_name; }
  // The owning medium or site, empty without one. Defined with the media base (machine/zio.h),
  // where the medium's class is known.
  std::weak_ptr<CZio> GetZio() const;

  void Load(std::int64_t id) override;
  std::int64_t Unload() override;

  // Stores the usable flag and announces it; IsUsed follows at the next Sync_Used.
  virtual void Use(bool on);
  virtual bool Used() const;
  // Used as it is under the adapter model given: for a caller that asks many slots at one moment
  // and reads the model once for all of them.
  bool used_under(const std::string& io_model) const;
  virtual bool IsUsed() const { return m_used; }
  void Sync_Used();

  // Asks for the bad flag and announces it; is_bad follows at the next sync_bad.
  void mark_bad(bool bad);
  void sync_bad() { m_bad = m_bad_mark.load(); }
  bool is_bad() const { return m_bad; }

  bool do_not_touch_get() const { return m_do_not_touch; }
  void do_not_touch_set(bool on) { m_do_not_touch = on; }
  bool do_not_yell_get() const { return m_do_not_yell; }
  void do_not_yell_set(bool on) { m_do_not_yell = on; }
  bool nozzle_reachable_get() const { return m_nozzle_reachable; }
  void nozzle_reachable_set(bool on) { m_nozzle_reachable = on; }
  bool camera_reachable_get() const { return m_camera_reachable; }
  void camera_reachable_set(bool on) { m_camera_reachable = on; }

  SLOT_COLOR_CODE color_code() const { return SLOT_COLOR_NONE; }

  // "<owner tag>_<slot name>" while the owner exists, the slot name alone otherwise.
  virtual std::string node_name() const;
  // The node name under the adapter model given; only a socket's name carries the model.
  virtual std::string node_name_under(const std::string& io_model) const;
  // The key of the used flag under the adapter model given: "<node_name_under>.Used", the dots of
  // the name removed.
  virtual std::string used_key_under(const std::string& io_model) const;
  // A plain slot has no stored position: BE_GENERIC "SLOT / DO NOT CALL THIS.".
  virtual void set_org(double x, double y, double z);
  virtual void persist();
  virtual void load_from_db() {}

  void update_parcel() { raise(SLOT_SIG_PAYLOAD); }
  void update_result() { raise(SLOT_SIG_RESULT); }
  void update_position();
  void update_usable() { raise(SLOT_SIG_USABLE); }
  void update_status() { raise(SLOT_SIG_STATUS); }

  // Raises the height signal with (0, this); the last subscriber's answer, empty without any.
  boost::optional<int> update_height() { return m_height_signal(0, this); }
  height_signal_t& get_slot_height_update_signal() { return m_height_signal; }
  // From now on this slot takes the z of the watched one whenever that one's height is updated.
  void height_watch(const std::shared_ptr<CSlot>& watched);
  int height_watcher(int, CSlot* source);

protected:
  void raise(SLOT_SIG code, std::intptr_t param = 0) { sig(make_sig(code, param)); }
  // Tells the owner, when it still exists, that this slot changed.
  void notify_owner(SLOT_SIG code) const;
  std::shared_ptr<CSlotFactory> owner() const { return m_owner.lock(); }

  // The position stored under the key, per label or plain; "0 0 0" when nothing is stored. A text
  // that does not parse leaves the position as it was and lets the parser's error out.
  void load_position(const std::string& key, bool per_label);
  void store_position(const std::string& key, bool per_label) const;

  // The key of the used flag of the node name given.
  static std::string used_key_of(const std::string& node);

private:

  std::atomic<bool> m_used{true};
  std::atomic<std::uint64_t> m_used_kept_at{0};
  std::atomic<bool> m_bad{false};
  std::atomic<bool> m_bad_mark{false};
  std::string m_slot_name;
  std::weak_ptr<CSlotFactory> m_owner;
  std::atomic<bool> m_do_not_touch{false};
  std::atomic<bool> m_do_not_yell{false};
  std::atomic<bool> m_nozzle_reachable{true};
  std::atomic<bool> m_camera_reachable{true};
  height_signal_t m_height_signal;
  std::vector<boost::signals2::connection> m_height_watches;
};

class CSlot_p : public CSlot {
public:
  CSlot_p(const std::shared_ptr<CSlotFactory>& owner, std::string slot_name);

  void load_from_db() override;
  void persist() override;
  // Stores and persists a changed position; announces the position in every case.
  void set_org(double x, double y, double z) override;
  virtual void set_org(const zu_point_t& point) { set_org(point.x, point.y, point.z); }
  // "<node name>.ord"
  virtual std::string ord_key() const;
};

// Sets the flag to what read answers, unless the settings are as they were at the last read that
// was kept (kept_at holds settings_changes() + 1 of it, 0 for none): the run syncs the used flag of
// every slot, site and medium at every pass, and the operator seldom switches one. A read that
// wrote debug records is not kept, so that the next sync writes them again as its read would.
void sync_kept_flag(std::atomic<bool>& flag, std::atomic<std::uint64_t>& kept_at, const std::function<bool()>& read);

// Whether the point already is at x, y, z (exact comparison; a NaN never is).
bool same_position(const zu_point_t& point, double x, double y, double z);
