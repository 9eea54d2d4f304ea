/*
 * Keeps a medium's counters, flags and document id in stores under keys built from its tag, while
 * its slots live in memory. conf_load has to build the slots first; Pick_Current or Place_Current
 * then turns a stored cursor into a slot, and Pick_Next or Place_Next moves that cursor and the
 * common count on. Reset unloads the slots and zeroes count and cursors. Changes go out through
 * raise as a code with a number or a text. A document passes from js_post through fill into table
 * io and on to post.
 */
#include "machine/zio.h"

#include "base/botex.h"
#include "base/json_utils.h"
#include "base/locale.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "machine/zu_registry.h"
#include "options/labeled_keys.h"
#include "options/options.h"
#include "options/zio_flow.h"
#include "store/config.h"
#include "store/db_s.h"
#include "store/running.h"
#include "store/settings.h"

#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/string.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <sstream>

namespace {

std::mutex job_source_mutex;
zio_job_name_source job_name_source;

std::string current_job_name() {
  // The source is called with the mutex held, so it must not build a job key or install another
  // source itself: the mutex is not recursive.
  std::lock_guard lock(job_source_mutex);
  if (job_name_source) {
    if (auto name = job_name_source()) return *name;
  }
  return "Fake";
}

std::uint32_t stored_u32(const std::string& key) {
  // A missing key reads as 0. The cast keeps the low 32 bits, so a stored -1 comes back as
  // 4294967295, which current_slot refuses as past the end.
  return static_cast<std::uint32_t>(running_get_int64(key, 0));
}

// The row id the insert itself reports: the connection is shared, so its last insert id may
// already belong to another writer.
std::int64_t insert_document(const std::string& js) {
  sqlite_statement insert(db_s_handle(), "INSERT INTO io (js) VALUES (?) RETURNING rowid;");
  insert.bind(1, std::string_view(js));
  if (!insert.step()) BOT_THROW(BE_GENERIC, "the new document reported no row id");
  const auto rowid = insert.column_int64(0);
  // The row id is taken before stepping on, since a column value belongs to the current row; the
  // loop then runs the statement to its end.
  while (insert.step()) {
  }
  insert.finish();
  return rowid;
}

}  // namespace

void zio_set_job_name_source(zio_job_name_source source) {
  std::lock_guard lock(job_source_mutex);
  // An empty function is accepted and takes the job keys back to "Fake".
  job_name_source = std::move(source);
}

CZio::CZio(std::string name, std::string tag) : m_name(std::move(name)), m_tag(std::move(tag)) {}

std::string CZio::key(const std::string& word) const { return join_with_dot({m_tag, word}); }

std::string CZio::job_key(const std::string& word) const {
  // The job name is looked up on each call, so the same medium reads another capacity as soon as
  // the job changes.
  return join_with_dot({m_tag, current_job_name(), word});
}

bool CZio::Used() const { return used_under_label(machine_io_label_in_force()); }

bool CZio::used_under_label(const std::string& label) const { return get_labeled_bool(key("Used"), true, label); }

void CZio::Use(bool on) { set_labeled_bool(key("Used"), on); }

std::uint32_t CZio::Get_Count() const { return stored_u32(key("count")); }
void CZio::Set_Count(int count) { running_set_int64(key("count"), count); }
// The read and the write are two store accesses, so the sum is right only while one thread
// advances the medium.
void CZio::Inc_Count() { Set_Count(static_cast<int>(Get_Count() + 1)); }

std::uint32_t CZio::Get_Pick_Next() const { return stored_u32(key("Pick_Next")); }
void CZio::Set_Pick_Next(int index) { running_set_int64(key("Pick_Next"), index); }
// Unlike advance this does not wrap: with 3 slots the cursor can reach 3, where Pick_Current
// throws.
void CZio::Inc_Pick_Next() { Set_Pick_Next(static_cast<int>(Get_Pick_Next() + 1)); }
void CZio::Clear_Pick_Next() { Set_Pick_Next(0); }

std::uint32_t CZio::Get_Place_Next() const { return stored_u32(key("Place_Next")); }
void CZio::Set_Place_Next(int index) { running_set_int64(key("Place_Next"), index); }
void CZio::Inc_Place_Next() { Set_Place_Next(static_cast<int>(Get_Place_Next() + 1)); }

void CZio::sig_slot_update(const std::string& slot_name, int slot_sig) { raise(ZIO_SIG_SLOT, slot_sig, slot_name); }

bool CZio::owns(const std::shared_ptr<CSlot>& slot) const {
  if (slot) {
    const auto found = m_slots.find(slot->GetSlotName());
    // Pointers are compared, not just names, so a slot of the same name from another medium or
    // from before a conf_load does not pass.
    if (found != m_slots.end() && found->second == slot) return true;
  }
  return std::any_of(m_slots.begin(), m_slots.end(), [&slot](const auto& entry) { return entry.second == slot; });
}

void CZio::sig_color_update(const std::shared_ptr<CSlot>& slot, int color) {
  // Checked ahead of the subscriber test, so a foreign or null slot throws even when nobody
  // listens.
  if (!owns(slot)) {
    BOT_THROW(BE_GENERIC, "invalid slot: " + (slot ? slot->GetSlotName() : std::string()) + " @ " + m_tag);
  }
  // The text is for subscribers only; the run's sinks colour a slot per part, mostly unwatched.
  if (sig.empty()) return;
  std::ostringstream archived;
  {
    // The block destroys the archive before the text is taken, so its output is complete. A
    // subscriber has to read the name first, then the colour.
    boost::archive::text_oarchive archive(archived);
    archive << slot->GetSlotName() << color;
  }
  raise(ZIO_SIG_COLOR, 0, archived.str());
}

void CZio::sig_reset_update() { raise(ZIO_SIG_RESET); }

void CZio::sig_counter_update() { raise(ZIO_SIG_COUNTER); }

double CZio::z_limit() { return parse_position_conf(conf_physical_limit())->z; }
double CZio::z_place_wait() { return option_motion_pp_place_wait_at_slot_value(); }
double CZio::z_pick_wait() { return option_motion_pp_pick_wait_at_slot_value(); }
double CZio::z_place_gap() { return option_motion_pp_place_gap_at_slot_value(); }
double CZio::z_pick_gap() { return option_motion_pp_pick_gap_at_slot_value(); }
double CZio::Pick_Angle() { return option_io_pick_angle_value(); }
double CZio::Place_Angle() { return option_io_place_angle_value(); }

void CZio::make_taught_cells(const std::vector<std::string>& names) {
  // Old slots go first, so a cursor kept in the store may point past a shorter new map until it is
  // reset.
  m_slots.clear();
  const auto self = shared_from_this();
  // The slots refer back to the medium weakly, so the map's ownership forms no cycle. A name given
  // twice yields one slot.
  for (const auto& name : names) m_slots.emplace(name, std::make_shared<CSlot_p>(self, name));
  for (const auto& [name, slot] : m_slots) slot->load_from_db();
}

void CZio::conf_load() {
  std::vector<std::string> names;
  // A count of 3 gives Cell1 to Cell3; the base's 0 leaves the medium without slots.
  const int cells = GetCellNo();
  for (int i = 1; i <= cells; ++i) names.push_back(fmt::format("Cell{}", i));
  make_taught_cells(names);
}

int CZio::iocap_get() { return static_cast<int>(running_get_int64(job_key("iocap"), 0)); }

void CZio::iocap_set(int capacity) {
  running_set_int64(job_key("iocap"), capacity);
  // Free room is capacity less count, so a new capacity changes what counter displays show: 100
  // with a count of 30 leaves 70.
  sig_counter_update();
}

bool CZio::use_iocap_get() { return running_get_int64(job_key("use_iocap"), 0) != 0; }

void CZio::use_iocap_set(bool on) {
  running_set_int64(job_key("use_iocap"), on ? 1 : 0);
  sig_counter_update();
}

std::vector<std::shared_ptr<CSlot>> CZio::key_cells() {
  std::vector<std::shared_ptr<CSlot>> cells;
  for (const auto& [name, slot] : GetSlotMap()) cells.push_back(slot);
  return cells;
}

void CZio::Reset() {
  // The id alone tells whether a cell holds a part: a handle of the part would bring the record of
  // every finished part in an output back from the table just to drop it again.
  for (const auto& [name, slot] : m_slots) {
    // Skipping empty cells also spares their payload signals, which Unload sends whether or not a
    // part was there.
    if (slot->GetPayloadId() != k_no_parcel) slot->Unload();
  }
  Set_Count(0);
  Set_Pick_Next(0);
  Set_Place_Next(0);
  // Raised after the zeroing, so subscribers that read the counters see the reset values. The
  // reset-wait flag falls last and stays up while they run.
  sig_reset_update();
  Clear_Reset();
}

void CZio::eXchng() { BOT_THROW(BE_GENERIC, "eXchng"); }

void CZio::ask_for_replacement(const std::string& request) const {
  // For the tag "Fixer" the untranslated replace_request becomes "Please replace the Fixer with a
  // new one."
  BOT_THROW(BE_GENERIC, translate_format(request, {m_tag}));
}

std::shared_ptr<CSlot> CZio::current_slot(std::uint32_t index, const std::string& past_end,
                                          const std::string& do_not_touch) const {
  // Must precede std::next, which may not run past the end. With 3 slots 0 to 2 pass; with none
  // even 0 throws.
  if (index >= m_slots.size()) BOT_THROW(BE_GENERIC, past_end);
  const auto& slot = std::next(m_slots.begin(), index)->second;
  if (slot->do_not_touch_get()) BOT_THROW(BE_GENERIC, do_not_touch);
  return slot;
}

std::shared_ptr<CSlot> CZio::Pick_Current() {
  return current_slot(Get_Pick_Next(), "logic error: [pick]", "do_not_touch logic error: [pick]");
}

std::shared_ptr<CSlot> CZio::Place_Current() {
  return current_slot(Get_Place_Next(), "logic error at zio (" + m_name + "): [place]",
                      "do_not_touch logic error: [place]");
}

void CZio::advance(const std::string& cursor) {
  // Picks and places raise the same count. It does not wrap with the cursor, so Unoccupied goes on
  // falling over several rounds of the slots.
  Set_Count(static_cast<int>(Get_Count() + 1));
  const auto cursor_key = key(cursor);
  running_set_int64(cursor_key, static_cast<int>(stored_u32(cursor_key) + 1));
  // With 3 slots a cursor of 2 becomes 3 and is set to 0 here. An empty map also ends at 0.
  if (stored_u32(cursor_key) >= m_slots.size()) running_set_int64(cursor_key, 0);
}

void CZio::Pick_Next(const std::shared_ptr<CSlot>&) { advance("Pick_Next"); }

void CZio::Place_Next(const std::shared_ptr<CSlot>&) { advance("Place_Next"); }

// The insert runs before the id is stored, so a failed insert leaves the former document current.
// Earlier rows stay in the table.
void CZio::fill(const std::string& js) { settings_set_int64(key("io_id"), insert_document(js)); }

std::int64_t CZio::id() {
  if (settings_get_int64(key("io_id"), -1) == -1) {
    Json::Value document(Json::objectValue);
    document["capacity"] = std::numeric_limits<std::int32_t>::max();
    const auto text = json_to_string(document);
    // fill stores the id before post runs, so a post that asks for id() finds it instead of
    // creating another document.
    fill(text);
    post(text);
  }
  return settings_get_int64(key("io_id"), -1);
}

std::string CZio::js_get() {
  sqlite_statement select(db_s_handle(), "SELECT js FROM io where rowid = ?;");
  // id() may insert the default document, so even this read can write to the database.
  select.bind(1, id());
  std::string js = select.step() ? select.column_text(0) : std::string();
  select.finish();
  return js;
}

void CZio::js_post(const std::string& js) {
  // The document is stored as it came, so a text with a remnant after it must not pass as whole.
  const json_read_result read = string_to_json_strict(js);
  if (!read) BOT_THROW(BE_GENERIC, "the document for " + m_tag + " is not valid JSON: " + read.errors);
  // Stored before post sees it: if post throws, the new text is already the current document.
  // post_check lets a caller judge it beforehand.
  fill(js);
  post(js);
}

bool is_tray_as_trash() {
  if (!zu_tray()) return false;
  const std::uint32_t flow = zio_flow_code(option_machine_io_value());
  // Either bit alone is enough for false.
  return (flow & (ZIO_IN_TRAY | ZIO_OUT_TRAY)) == 0;
}
