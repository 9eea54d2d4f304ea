// The media base: what every input and output medium (trays, tubes, tapes, reject trays, fixer,
// gate guard) and every programmer site has in common. A name and a tag (the prefix of every key
// the medium stores), its named slots, its ZIO_SIG change signal, the used and reset-wait flags,
// the pick and place cursors, the count and the capacity per job, and its JSON document in table
// io of the session database. Counters and cursors live in the running store, the used flag and the
// document's row id in the settings store, so a new object with the same tag finds them again.
//
// The base answers all 48 operations the run and the scripts call on any medium; concrete media
// replace what they need. No lock of its own: each store access is atomic in its store, and one
// thread (the job thread during a run) advances a medium's cursors and loads and unloads its slots.
// conf_load replaces the slot map and runs only while nothing else uses the medium.
#pragma once

#include "machine/backend.h"
#include "machine/zu_slot.h"

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* replace_request = "Please replace the {1} with a new one.";

class CZio : public CSlotFactory, public CBackEnd<ZIO_SIG>, public std::enable_shared_from_this<CZio> {
public:
  CZio(std::string name, std::string tag);
  ~CZio() override = default;
  CZio(const CZio&) = delete;
  CZio& operator=(const CZio&) = delete;

  const std::string& ZioName() const { return m_name; }
  const std::string& ZioTag() const override { return m_tag; }

  bool IsUsed() const { return m_used; }
  bool Used() const;
  // Used as it is under the configuration label given: for a caller that asks many media at one
  // moment and reads the label once for all of them.
  bool used_under_label(const std::string& label) const;
  // Stores the flag; IsUsed follows at the next Sync_Used.
  void Use(bool on);
  void Sync_Used() { sync_kept_flag(m_used, m_used_kept_at, [this] { return Used(); }); }

  bool Wait_Reset() const { return m_reset_wait; }
  void Next_Reset() { m_reset_wait = true; }
  void Clear_Reset() { m_reset_wait = false; }

  double Angle() { return Pick_Angle(); }

  std::uint32_t Get_Count() const;
  void Set_Count(int count);
  void Inc_Count();
  std::uint32_t Get_Pick_Next() const;
  void Set_Pick_Next(int index);
  void Inc_Pick_Next();
  void Clear_Pick_Next();
  std::uint32_t Get_Place_Next() const;
  void Set_Place_Next(int index);
  void Inc_Place_Next();

  // The medium's JSON document in table io; its row id is stored under "<tag>.io_id".
  // fill: a new row holding the text, which becomes the current document.
  void fill(const std::string& js);
  // The current document's row id; a medium without one gets {"capacity":2147483647} first.
  std::int64_t id();
  // The current document, empty when its row does not exist.
  std::string js_get();
  // Refuses text that is not JSON (BE_GENERIC), then fill and post.
  void js_post(const std::string& js);

  void sig_slot_update(const std::string& slot_name, int slot_sig) override;
  virtual void sig_color_update(const std::shared_ptr<CSlot>& slot, int color);
  virtual void sig_reset_update();
  virtual void sig_counter_update();
  virtual double z_limit();
  virtual double z_place_wait();
  virtual double z_pick_wait();
  virtual double z_place_gap();
  virtual double z_pick_gap();
  virtual double Pick_Angle();
  virtual double Place_Angle();
  virtual void conf_load();
  virtual int GetCellNo() { return 0; }
  virtual int iocap_get();
  virtual void iocap_set(int capacity);
  virtual bool use_iocap_get();
  virtual void use_iocap_set(bool on);
  virtual void post(const std::string&) {}
  // Raises what post would raise of the document, and changes nothing: a caller that posts to
  // several media judges every document first. The base reads nothing.
  virtual void post_check(const Json::Value&) const {}
  virtual std::vector<std::shared_ptr<CSlot>> key_cells();
  virtual int Open() { return 0; }
  virtual void Close() {}
  virtual void Begin() {}
  virtual void End() {}
  virtual void Reset();
  virtual void eXchng();
  virtual std::shared_ptr<CSlot> Place_Current();
  virtual std::shared_ptr<CSlot> Pick_Current();
  virtual void Pick_Next(const std::shared_ptr<CSlot>& picked);
  virtual void Place_Next(const std::shared_ptr<CSlot>& filled);
  virtual int BeginPick() { return 0; }
  virtual int BeginCellPick(int, const std::string&) { return 0; }
  virtual int EndCellPick(int, const std::string&) { return 0; }
  virtual int AfterCellPick(int, const std::string&) { return 0; }
  virtual int EndPick() { return 0; }
  virtual void Pick_Skip(const std::shared_ptr<CSlot>&) {}
  virtual void Place_Skip(const std::shared_ptr<CSlot>&) {}
  virtual bool Pick_Endp() { return Remnant() <= 0; }
  virtual int Remnant() { return Unoccupied(); }
  virtual int Taken() { return static_cast<int>(Get_Count()); }
  virtual int BeginPlace() { return 0; }
  virtual int BeginCellPlace(int, const std::string&) { return 0; }
  virtual int EndCellPlace(int, const std::string&) { return 0; }
  virtual int AfterCellPlace(int, const std::string&) { return 0; }
  virtual int EndPlace() { return 0; }
  virtual bool Place_Endp() { return Unoccupied() <= 0; }
  virtual int Unoccupied() { return iocap_get() - static_cast<int>(Get_Count()); }
  virtual int Occupied() { return static_cast<int>(Get_Count()); }

protected:
  // Replaces the slot map by one CSlot_p per name (owned by this medium), then loads each
  // position in map order. std::bad_weak_ptr when the medium is not held by a shared pointer.
  void make_taught_cells(const std::vector<std::string>& names);
  std::string key(const std::string& word) const;
  std::string job_key(const std::string& word) const;
  void raise(ZIO_SIG code, std::intptr_t param = 0, std::string text = {}) {
    sig(make_sig(code, param, std::move(text)));
  }
  // The end of a medium that the operator must replace: BE_GENERIC with the translated request
  // (replace_request, unless the medium words it otherwise), the tag in place of its {1}.
  [[noreturn]] void ask_for_replacement(const std::string& request) const;

private:
  // The slot at a cursor; the texts are the failures of an index past the end and of a slot
  // marked do-not-touch.
  std::shared_ptr<CSlot> current_slot(std::uint32_t index, const std::string& past_end,
                                      const std::string& do_not_touch) const;
  // Count + 1 and the cursor + 1, wrapping to the first slot.
  void advance(const std::string& cursor);
  // Whether the slot is one of the map's. A slot is kept under its own name, so that is looked up
  // first: the sinks colour a cell per part, and a tray has hundreds of them. Then the whole map,
  // for a slot kept under another name.
  bool owns(const std::shared_ptr<CSlot>& slot) const;

  std::string m_name;
  std::string m_tag;
  std::atomic<bool> m_reset_wait{false};
  std::atomic<bool> m_used{true};
  std::atomic<std::uint64_t> m_used_kept_at{0};
};

inline std::weak_ptr<CZio> CSlot::GetZio() const {
  // Every slot factory is a medium or site.
  return std::static_pointer_cast<CZio>(m_owner.lock());
}

// The name of the current job, or nothing while there is none (the keys then use "Fake"). The
// production records install it; without one every medium uses "Fake".
using zio_job_name_source = std::function<std::optional<std::string>()>;
void zio_set_job_name_source(zio_job_name_source source);

// True when the machine has a main tray that is neither the input nor the output of the medium
// flow (option machine_io): the tray then takes the rejected parts. Any thread.
bool is_tray_as_trash();
