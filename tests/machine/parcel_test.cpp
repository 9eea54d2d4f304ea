// Parcels and their trail in table parcel of a real sessions8.db.
#include "base/botex.h"
#include "machine/Parcel.h"

#include "base/json_utils.h"
#include "base/sqlite_utils.h"
#include "machine_env.h"
#include "store/db_s.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using boost::posix_time::time_from_string;

// Each stored field of a parcel with a value of its own, no two alike, so that two fields swapped
// anywhere on the way to the table and back cannot pass unseen: the column, the text the row holds,
// how a handle sets it and how a handle reads it (sid and the times have no read of their own).
struct stored_field {
  const char* column;
  const char* stored;
  std::function<void(CParcel&)> set;  // null: set when the parcel is made
  std::function<std::string(const CParcel&)> get;
};

const std::vector<stored_field>& stored_fields() {
  static const std::vector<stored_field> fields = {
      {"code", "5", [](CParcel& p) { p.set_status_code(5); },
       [](const CParcel& p) { return std::to_string(p.status_code()); }},
      {"embed", "12", [](CParcel& p) { p.set_embed(12); },
       [](const CParcel& p) { return std::to_string(p.get_embed()); }},
      {"mark", "it's \"marked\"", [](CParcel& p) { p.set_mark("it's \"marked\""); },
       [](const CParcel& p) { return p.get_mark(); }},
      {"source", "Tray_Cell1", [](CParcel& p) { p.set_in_cell("Tray_Cell1"); },
       [](const CParcel& p) { return p.get_in_cell(); }},
      {"dest_socket", "A1_S4_S2", [](CParcel& p) { p.set_dest_socket("A1_S4_S2"); },
       [](const CParcel& p) { return p.get_dest_socket(); }},
      {"pick_at", "2026-03-04 05:06:07", [](CParcel& p) { p.pick_at(time_from_string("2026-03-04 05:06:07.891")); },
       nullptr},
      {"in_nid", "2", [](CParcel& p) { p.set_nozzle_in_nid(2); },
       [](const CParcel& p) { return std::to_string(p.get_nozzle_in_nid()); }},
      {"socket", "A1_S4_S1", [](CParcel& p) { p.set_device_socket("A1_S4_S1"); },
       [](const CParcel& p) { return p.get_device_socket(); }},
      {"start_at", "2026-03-04 05:07:00", [](CParcel& p) { p.start_at(time_from_string("2026-03-04 05:07:00")); },
       nullptr},
      {"stop_at", "2026-03-04 05:08:00", [](CParcel& p) { p.stop_at(time_from_string("2026-03-04 05:08:00")); },
       nullptr},
      {"place_at", "2026-03-04 05:09:00", [](CParcel& p) { p.place_at(time_from_string("2026-03-04 05:09:00")); },
       nullptr},
      {"out_nid", "3", [](CParcel& p) { p.set_nozzle_out_nid(3); },
       [](const CParcel& p) { return std::to_string(p.get_nozzle_out_nid()); }},
      {"dest_slot", "TubeOut1_Cell4", [](CParcel& p) { p.set_dest_slot("TubeOut1_Cell4"); },
       [](const CParcel& p) { return p.get_dest_slot(); }},
      {"sink", "NG1_Cell2", [](CParcel& p) { p.set_out_cell("NG1_Cell2"); },
       [](const CParcel& p) { return p.get_out_cell(); }},
      {"sid", "77", nullptr, nullptr},
  };
  return fields;
}

class parcel_test : public machine_env_test {
protected:
  void SetUp() override {
    machine_env_test::SetUp();
    parcel_set_session_source(nullptr);
    parcel_id_init();
  }

  // A finished parcel with every stored field set from the field table, in session 77.
  static std::int64_t make_full_parcel() {
    parcel_set_session_source([] { return std::optional<std::int64_t>(77); });
    CParcel parcel;
    parcel_set_session_source(nullptr);
    for (const auto& field : stored_fields())
      if (field.set) field.set(parcel);
    parcel.set_correction({1.5, -2, 0.25});
    return parcel.id();
  }

  static std::size_t parcel_rows() { return rows("select rowid from parcel;").size(); }
};

TEST_F(parcel_test, next_id_continues_after_the_largest_row_id) {
  EXPECT_EQ(parcel_next_id_get(), 0);
  EXPECT_EQ(CParcel().id(), 0);

  exec("insert into parcel (rowid, sid) values (41, 1);");
  parcel_id_init();
  EXPECT_EQ(parcel_next_id_get(), 42);
  EXPECT_EQ(CParcel().id(), 42);
}

TEST_F(parcel_test, threads_creating_parcels_get_consecutive_distinct_ids) {
  constexpr int k_threads = 8;
  constexpr int k_each = 50;
  std::vector<std::vector<std::int64_t>> ids(k_threads);
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < k_threads; ++t) {
      workers.emplace_back([&ids, t] {
        for (int i = 0; i < k_each; ++i) ids[t].push_back(CParcel().id());
      });
    }
  }
  std::set<std::int64_t> all;
  for (const auto& some : ids) all.insert(some.begin(), some.end());
  ASSERT_EQ(all.size(), std::size_t{k_threads * k_each});
  EXPECT_EQ(*all.begin(), 0);
  EXPECT_EQ(*all.rbegin(), k_threads * k_each - 1);
}

TEST_F(parcel_test, a_new_parcel_has_the_defaults_and_the_current_session) {
  parcel_set_session_source([] { return std::optional<std::int64_t>(7); });
  CParcel parcel;
  const auto info = parcel.info();
  EXPECT_EQ(info.sid, 7);
  EXPECT_EQ(info.id, parcel.id());
  EXPECT_EQ(parcel.status_code(), -1);
  EXPECT_EQ(parcel.get_embed(), -1);
  EXPECT_EQ(parcel.get_nozzle_in_nid(), -1);
  EXPECT_EQ(parcel.get_nozzle_out_nid(), -1);
  EXPECT_EQ(parcel.get_mark(), "");
  EXPECT_EQ(parcel.get_out_cell(), "");
  const auto correction = parcel.get_correction();
  EXPECT_EQ(correction.x, 0);
  EXPECT_EQ(correction.y, 0);
  EXPECT_EQ(correction.z, 0);
  EXPECT_FALSE(parcel.is_dirty());
}

TEST_F(parcel_test, every_field_is_persisted_and_restored) {
  std::set<std::string> values{"0"};  // the row id of the first parcel
  for (const auto& field : stored_fields())
    EXPECT_TRUE(values.insert(field.stored).second) << field.column << " shares its value with another field";

  const auto id = make_full_parcel();
  ASSERT_EQ(id, 0);
  const auto written = CParcel(id).info();
  for (const auto& field : stored_fields()) {
    if (!field.get) continue;
    EXPECT_EQ(field.get(CParcel(id)), field.stored) << field.column;
  }
  parcels_persist();
  for (const auto& field : stored_fields())
    EXPECT_EQ(rows(std::string("select ") + field.column + " from parcel where rowid = 0;"),
              std::vector<std::string>{field.stored})
        << field.column;

  // The finished record left memory; a handle brings it back from its own row.
  CParcel restored(id);
  auto expected = written;
  expected.correction.clear();
  EXPECT_EQ(restored.info(), expected);
  for (const auto& field : stored_fields()) {
    if (!field.get) continue;
    EXPECT_EQ(field.get(restored), field.stored) << field.column;
  }
  restored.set_status_code(153);
  parcels_persist();
  EXPECT_EQ(rows("select rowid, code from parcel;"), std::vector<std::string>{"0|153"});
}

TEST_F(parcel_test, only_parts_placed_into_their_output_cell_leave_memory) {
  const auto placed_only = CParcel().id();
  CParcel(placed_only).place_at(time_from_string("2026-01-01 00:00:00"));
  const auto sink_only = CParcel().id();
  CParcel(sink_only).set_out_cell("Tray_Cell3");
  const auto finished = make_full_parcel();
  parcels_persist();
  EXPECT_EQ(parcel_rows(), 3u);

  // Rows of the records still in memory are written again; the dropped one is not.
  exec("delete from parcel;");
  parcels_persist();
  EXPECT_EQ(rows("select rowid from parcel order by rowid;"),
            (std::vector<std::string>{std::to_string(placed_only), std::to_string(sink_only)}));
  EXPECT_LT(sink_only, finished);
}

TEST_F(parcel_test, a_pass_writes_every_record_with_its_own_fields_whatever_their_number) {
  // Rows go by many a statement: counts below, at and past a statement's rows.
  std::vector<std::string> expected;
  for (const std::size_t count : {1u, 31u, 32u, 33u, 64u, 70u}) {
    while (expected.size() < count) {
      CParcel parcel;
      const std::string id = std::to_string(parcel.id());
      parcel.set_status_code(static_cast<int>(parcel.id()) + 1000);
      parcel.set_mark("M-" + id);
      parcel.set_dest_socket("A1_S" + id);
      parcel.set_out_cell("Tray_Cell" + id);
      expected.push_back(fmt::format("{0}|{1}|M-{0}|A1_S{0}|Tray_Cell{0}|-1", id, parcel.id() + 1000));
    }
    exec("delete from parcel;");
    parcels_persist();
    EXPECT_EQ(rows("select rowid, code, mark, dest_socket, sink, sid from parcel order by rowid;"), expected)
        << count << " records";
  }

  // A row written again is stamped again.
  exec("update parcel set ts = '2000-01-01 00:00:00';");
  parcels_persist();
  EXPECT_EQ(rows("select count(*) from parcel where ts > '2000-01-01 00:00:00';"),
            std::vector<std::string>{std::to_string(expected.size())});
}

TEST_F(parcel_test, inside_a_larger_write_a_finished_record_leaves_memory_only_once_that_commits) {
  const auto finished = make_full_parcel();
  {
    sqlite_transaction larger(db_s_handle());
    parcels_persist();
  }
  // Rolled back: the row is gone, the record is still there to be written.
  EXPECT_EQ(parcel_rows(), 0u);
  parcels_persist();
  EXPECT_EQ(rows("select rowid from parcel;"), std::vector<std::string>{std::to_string(finished)});

  const auto changed = make_full_parcel();
  {
    sqlite_transaction larger(db_s_handle());
    parcels_persist();
    // Changed after its row was written and before the commit: kept for the next pass.
    CParcel(changed).set_status_code(7);
    larger.commit();
  }
  exec("delete from parcel;");
  parcels_persist();
  EXPECT_EQ(rows("select rowid, code from parcel;"), std::vector<std::string>{std::to_string(changed) + "|7"});
}

TEST_F(parcel_test, a_changed_pass_writes_only_the_records_whose_committed_row_differs) {
  const auto kept = CParcel().id();
  const auto changed = CParcel().id();
  parcels_persist();
  ASSERT_EQ(parcel_rows(), 2u);
  // Rows gone behind the pass's back show what it writes: only the records it takes as changed.
  exec("delete from parcel;");
  const auto written = [] {
    const int before = sqlite3_total_changes(db_s_handle());
    parcels_persist_changed();
    return sqlite3_total_changes(db_s_handle()) - before;
  };
  EXPECT_EQ(written(), 0);

  CParcel(changed).set_mark("M-2");
  CParcel(kept).set_correction({1, 2, 3});  // not stored: the row holds it already
  EXPECT_EQ(written(), 1);
  EXPECT_EQ(rows("select rowid, mark from parcel;"), std::vector<std::string>{std::to_string(changed) + "|M-2"});
  EXPECT_EQ(written(), 0);

  // A value set back to what the row holds is no change.
  CParcel(changed).set_mark("M-3");
  CParcel(changed).set_mark("M-2");
  EXPECT_EQ(written(), 0);

  // Rolled back or failed, a pass stored nothing: the next one writes its records.
  CParcel(kept).set_mark("M-1");
  {
    sqlite_transaction larger(db_s_handle());
    parcels_persist_changed();
  }
  exec("create trigger refuse before insert on parcel begin select raise(abort, 'refused'); end;");
  EXPECT_THROW(parcels_persist_changed(), botex);
  exec("drop trigger refuse;");
  EXPECT_EQ(written(), 1);
  EXPECT_EQ(rows("select rowid, mark from parcel order by rowid;"),
            (std::vector<std::string>{std::to_string(kept) + "|M-1", std::to_string(changed) + "|M-2"}));

  // A finished record leaves memory once its row is committed; one brought back from its row only
  // to be read is no change: it leaves again without a write (its row gone meanwhile stays gone,
  // and a handle of it finds nothing). Brought back and changed, only its change is written.
  CParcel(changed).set_out_cell("Tray_Cell3");
  CParcel(changed).place_at(time_from_string("2026-01-01 00:00:00"));
  EXPECT_EQ(written(), 1);
  const std::string changed_row = " where rowid = " + std::to_string(changed) + ";";
  exec("update parcel set mark = 'from the row'" + changed_row);
  EXPECT_EQ(CParcel(changed).get_mark(), "from the row");
  exec("update parcel set ts = '2000-01-01 00:00:00'" + changed_row);
  EXPECT_EQ(written(), 0);
  EXPECT_EQ(rows("select mark, ts from parcel" + changed_row), std::vector<std::string>{"from the row|2000-01-01 00:00:00"});
  CParcel(changed).set_dest_slot("TubeOut1_Cell9");
  EXPECT_EQ(written(), 1);
  EXPECT_EQ(rows("select mark, dest_slot from parcel" + changed_row),
            std::vector<std::string>{"from the row|TubeOut1_Cell9"});
  EXPECT_EQ(written(), 0);
  exec("delete from parcel" + changed_row);
  EXPECT_EQ(written(), 0);
  EXPECT_THROW(CParcel{changed}, botex);

  // The full pass writes every record, changed or not; so does the first changed pass on a
  // database opened anew.
  exec("delete from parcel;");
  parcels_persist();
  EXPECT_EQ(rows("select rowid from parcel;"), std::vector<std::string>{std::to_string(kept)});
  parcel_id_init();
  EXPECT_EQ(written(), 1);

  // A new record is written by the next changed pass, whether or not anything was set on it.
  const auto fresh = CParcel().id();
  EXPECT_EQ(written(), 1);
  EXPECT_EQ(rows("select rowid, code from parcel where rowid = " + std::to_string(fresh) + ";"),
            std::vector<std::string>{std::to_string(fresh) + "|-1"});
  EXPECT_EQ(written(), 0);
}

TEST_F(parcel_test, a_changed_pass_follows_every_stored_field_a_handle_sets) {
  CParcel parcel;
  const std::string where = " from parcel where rowid = " + std::to_string(parcel.id()) + ";";
  parcels_persist();
  for (const auto& field : stored_fields()) {
    if (!field.set) continue;
    field.set(parcel);
    parcels_persist_changed();
    EXPECT_EQ(rows(std::string("select ") + field.column + where), std::vector<std::string>{field.stored})
        << field.column;
  }
}

TEST_F(parcel_test, a_record_set_back_while_its_changed_pass_is_under_way_is_written_again) {
  CParcel parcel;
  parcel.set_mark("M-1");
  parcels_persist();
  const std::string mark = "select mark from parcel where rowid = " + std::to_string(parcel.id()) + ";";
  {
    sqlite_transaction larger(db_s_handle());
    parcel.set_mark("M-3");
    parcels_persist_changed();
    // Back to what the row held before the pass, which has written M-3.
    parcel.set_mark("M-1");
    larger.commit();
  }
  EXPECT_EQ(rows(mark), std::vector<std::string>{"M-3"});
  parcels_persist_changed();
  EXPECT_EQ(rows(mark), std::vector<std::string>{"M-1"});
}

TEST_F(parcel_test, a_finished_record_set_back_while_its_pass_is_under_way_leaves_memory_once_that_commits) {
  CParcel parcel;
  parcel.set_out_cell("Tray_Cell3");
  parcel.place_at(time_from_string("2026-01-01 00:00:00"));
  {
    sqlite_transaction larger(db_s_handle());
    parcels_persist_changed();
    parcel.set_mark("M-1");
    parcel.set_mark("");
    larger.commit();
  }
  // Gone from memory: a handle brings it back from its row.
  exec("update parcel set mark = 'from the row' where rowid = " + std::to_string(parcel.id()) + ";");
  EXPECT_EQ(parcel.get_mark(), "from the row");
}

TEST_F(parcel_test, a_missing_record_below_the_next_id_is_a_logic_error) {
  exec("insert into parcel (rowid, sid) values (41, 1);");
  parcel_id_init();
  EXPECT_EQ(botex_text_of([] { CParcel parcel(17); }), "LOGIC ERROR, record [17] not found.");
}

TEST_F(parcel_test, an_id_without_record_never_gets_a_default_row) {
  const auto ahead = parcel_next_id_get() + 5;
  db_s_close();
  CParcel unbound(ahead);  // no table access: the database is closed
  db_s_init();

  EXPECT_EQ(unbound.status_code(), -1);
  unbound.set_mark("lost");
  EXPECT_EQ(unbound.get_mark(), "");
  EXPECT_FALSE(unbound.is_dirty());
  parcels_persist();
  EXPECT_EQ(parcel_rows(), 0u);
}

TEST_F(parcel_test, a_held_handle_of_a_dropped_record_restores_it_before_a_write) {
  CParcel held(make_full_parcel());
  parcels_persist();

  held.set_status_code(0);
  parcels_persist();
  EXPECT_EQ(rows("select code, mark, sink from parcel;"),
            std::vector<std::string>{"0|it's \"marked\"|NG1_Cell2"});
}

TEST_F(parcel_test, handles_share_one_record_and_only_the_writer_is_dirty) {
  CParcel first;
  CParcel second(first.id());
  first.set_mark("M-1");
  first.set_dest_socket("A1_S4_S1");
  first.set_device_socket("B2_S4_S3");
  EXPECT_TRUE(first.is_dirty());
  EXPECT_FALSE(second.is_dirty());
  EXPECT_EQ(second.get_mark(), "M-1");
  EXPECT_EQ(second.get_dest_socket(), "A1_S4_S1");
  EXPECT_EQ(second.get_device_socket(), "B2_S4_S3");
}

TEST_F(parcel_test, the_correction_round_trips_as_a_point) {
  CParcel parcel;
  parcel.set_correction({1.5, -2, 0.25});
  const auto correction = parcel.get_correction();
  EXPECT_EQ(correction.x, 1.5);
  EXPECT_EQ(correction.y, -2);
  EXPECT_EQ(correction.z, 0.25);
}

// A correction reads back as its text says, bit for bit, whether the handle set it a moment ago or
// set another one over it, and a record back from the table (which keeps no correction) has none.
TEST_F(parcel_test, the_correction_reads_back_as_its_stored_text_says) {
  const auto as_stored = [](const std::string& text) -> zu_point_t {
    if (text.empty()) return {};
    try {
      const Json::Value read = string_to_json(text);
      if (!read.isMember("x") || !read.isMember("y")) return {};
      return {read["x"].asDouble(), read["y"].asDouble(), read.get("z", 0.0).asDouble()};
    } catch (const std::exception&) {
      return {};
    }
  };
  const auto bits = [](const zu_point_t& point) {
    return fmt::format("{:a} {:a} {:a}", point.x, point.y, point.z);
  };
  const double infinity = std::numeric_limits<double>::infinity();
  const zu_point_t points[] = {
      {1.5, -2, 0.25},
      {0.1, 1.0 / 3, -0.0},
      {1e300, -1e-300, 123456789.123456789},
      {std::numeric_limits<double>::min(), std::numeric_limits<double>::max(), 3},
      {std::numeric_limits<double>::denorm_min(), 1, 2},
      {std::nan(""), 1, 2},
      {infinity, -infinity, 0},
  };
  for (const auto& point : points) {
    SCOPED_TRACE(bits(point));
    CParcel parcel;
    parcel.set_correction({7, 8, 9});
    parcel.set_correction(point);
    const std::string text = parcel.info().correction;
    EXPECT_EQ(bits(parcel.get_correction()), bits(as_stored(text)));
    if (std::isfinite(point.x) && point.x != std::numeric_limits<double>::denorm_min()) {
      EXPECT_EQ(bits(parcel.get_correction()), bits(point));
    }

    parcel.set_out_cell("Tray_Cell1");
    parcel.place_at(boost::posix_time::second_clock::universal_time());
    parcels_persist();
    const CParcel restored(parcel.id());
    EXPECT_EQ(bits(restored.get_correction()), bits(as_stored(restored.info().correction))) << "restored from the table";
  }
}

TEST_F(parcel_test, a_failed_pass_writes_nothing_and_keeps_every_record) {
  const auto good = CParcel().id();
  CParcel bad;
  bad.set_mark("boom");
  exec("create trigger refuse before insert on parcel when new.mark = 'boom' "
       "begin select raise(abort, 'refused'); end;");
  bool raised = false;
  try {
    parcels_persist();
  } catch (const botex& e) {
    raised = botex_code(e) == BE_SQLITE;
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(parcel_rows(), 0u);

  exec("drop trigger refuse;");
  parcels_persist();
  EXPECT_EQ(rows("select rowid, mark from parcel order by rowid;"),
            (std::vector<std::string>{std::to_string(good) + "|", std::to_string(bad.id()) + "|boom"}));
}

}  // namespace
