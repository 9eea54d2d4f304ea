// Parcels and their trail in table parcel of a real sessions8.db.
#include "base/botex.h"
#include "machine/Parcel.h"
#include "machine_env.h"
#include "store/db_s.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace {

using boost::posix_time::time_from_string;

class parcel_test : public machine_env_test {
protected:
  void SetUp() override {
    machine_env_test::SetUp();
    parcel_set_session_source(nullptr);
    parcel_id_init();
  }

  // A parcel with every stored field set; finished when asked.
  static std::int64_t make_full_parcel(bool finished) {
    CParcel parcel;
    parcel.set_status_code(5);
    parcel.set_embed(12);
    parcel.set_mark("it's \"marked\"");
    parcel.set_in_cell("Tray_Cell1");
    parcel.set_dest_socket("A1_S4_S2");
    parcel.pick_at(time_from_string("2026-03-04 05:06:07.891"));
    parcel.set_nozzle_in_nid(2);
    parcel.set_device_socket("A1_S4_S1");
    parcel.start_at(time_from_string("2026-03-04 05:07:00"));
    parcel.stop_at(time_from_string("2026-03-04 05:08:00"));
    parcel.set_nozzle_out_nid(3);
    parcel.set_dest_slot("NG1_Cell2");
    parcel.set_correction({1.5, -2, 0.25});
    if (finished) {
      parcel.place_at(time_from_string("2026-03-04 05:09:00"));
      parcel.set_out_cell("NG1_Cell2");
    }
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
  const auto id = make_full_parcel(true);
  const auto written = CParcel(id).info();
  parcels_persist();

  EXPECT_EQ(rows("select code, embed, mark, source, dest_socket, pick_at, in_nid, socket, start_at, stop_at, "
                 "place_at, out_nid, dest_slot, sink, sid, rowid from parcel;"),
            std::vector<std::string>{"5|12|it's \"marked\"|Tray_Cell1|A1_S4_S2|2026-03-04 05:06:07|2|A1_S4_S1|"
                                     "2026-03-04 05:07:00|2026-03-04 05:08:00|2026-03-04 05:09:00|3|NG1_Cell2|"
                                     "NG1_Cell2|-1|0"});

  // The finished record left memory; a handle brings it back from its own row.
  CParcel restored(id);
  auto expected = written;
  expected.correction.clear();
  EXPECT_EQ(restored.info(), expected);
  restored.set_status_code(153);
  parcels_persist();
  EXPECT_EQ(rows("select rowid, code from parcel;"), std::vector<std::string>{"0|153"});
}

TEST_F(parcel_test, only_parts_placed_into_their_output_cell_leave_memory) {
  const auto placed_only = CParcel().id();
  CParcel(placed_only).place_at(time_from_string("2026-01-01 00:00:00"));
  const auto sink_only = CParcel().id();
  CParcel(sink_only).set_out_cell("Tray_Cell3");
  const auto finished = make_full_parcel(true);
  parcels_persist();
  EXPECT_EQ(parcel_rows(), 3u);

  // Rows of the records still in memory are written again; the dropped one is not.
  exec("delete from parcel;");
  parcels_persist();
  EXPECT_EQ(rows("select rowid from parcel order by rowid;"),
            (std::vector<std::string>{std::to_string(placed_only), std::to_string(sink_only)}));
  EXPECT_LT(sink_only, finished);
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
  CParcel held(make_full_parcel(true));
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
