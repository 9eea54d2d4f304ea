// The output side of the automatic run on a whole simulated machine: the picks of finished parts
// out of the sockets (patterns, single pairs, the filters, the pick correction), the placing by
// result into the output and the reject sinks with the output offset, the pin check at the gate and
// the reject road at a full reject tray, and the vision check of the emptied sockets. The sockets
// hold programmed parts as the machine's own records do: a part loaded and its result recorded.
#include "automatic/bnw_cycle.h"
#include "automatic/bnw_output.h"
#include "automatic/bnw_pick_out.h"
#include "automatic/bnw_socket_check.h"

#include "automatic_fixture.h"
#include "machine/Parcel.h"
#include "machine/zio.h"
#include "machine_env.h"
#include "motion/zu_nozzle.h"
#include "run/bnw_books.h"
#include "sqlite_faults.h"
#include "store/db_s.h"
#include "automatic/pin_check.h"
#include "base/sqlite_utils.h"
#include "vision/zu_vp.h"
#include "machine/zu_fixtures.h"
#include "motion/comizoa_sim.h"
#include "store/running.h"

#include <fmt/format.h>

#include <array>
#include <functional>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Drives the output phase of a simulated machine step by step and compares parcel records, sink
// cursors, axis positions and log lines with what each case must leave. Most tests boot through
// boot_run, place parts by record into sockets or onto nozzles, call one function of the phase and
// then reopen the parts by id. Machine, nozzles, sockets and sinks are global state shared with
// the code under test, so a table test boots again for each row where rows would disturb each
// other. Options and scripted answers must be in place before the call that reads them.
class output_test : public automatic_run_test {
protected:
  // Sets the run state by hand, so a test can call a single phase function without starting a run.
  // The whole-run test uses boot_homed instead, because there f_brave_start begins the run.
  void boot_run(const sim_machine_setup& setup = {}) {
    boot_homed(setup);
    bnw::bnw_semaphore = bnw::BNW_RUN;
    bnw::codes_open();
  }
  // A part programmed in the socket with the result.
  static std::int64_t programmed(const std::string& site_name, const std::string& name, int code) {
    // Makes the records of a finished part without running the device server: the parcel names its
    // socket, the socket holds its id, and parcel_inside records the result. The id is returned
    // because the tests reopen the parcel from it later.
    const auto socket = socket_of(site_name, name);
    CParcel part;
    part.set_dest_socket(socket->node_name());
    socket->Load(part.id());
    socket->parcel_inside(code);
    return part.id();
  }
  static std::shared_ptr<CZuNozzle> nozzle(std::size_t index) { return zu_nozzles().at(index); }
  // Puts a part on a nozzle by record alone, with its result set directly on the parcel. It has no
  // socket behind it, and the air sensor is not scripted here, so a test that depends on the
  // sensor must do that itself.
  static std::int64_t on_nozzle(std::size_t index, int code) {
    CParcel part;
    part.set_status_code(code);
    nozzle(index)->Load(part.id());
    return part.id();
  }
  // Opens the parcel afresh by id, so the answer comes from its record. The result is a cell,
  // which the tests reduce with f_cell_tag_of before comparing it with a sink's tag.
  static std::string sink_of(std::int64_t id) { return CParcel(id).get_out_cell(); }
  // The positions of the card's axes: a refusal before any move leaves them as they were.
  static std::array<double, 8> axes() {
    std::array<double, 8> at{};
    for (int axis = 0; axis < 8; ++axis) comizoa_sim::get_position(axis, 0, &at[static_cast<std::size_t>(axis)]);
    return at;
  }
  static void script_air(int nozzle_id, std::vector<bool> answers) {
    comizoa_sim::control().script_air_sensor(nozzle_id, std::move(answers));
  }
  std::size_t pin_checks() { return machine->pin_check_station().requests().size(); }
  // The index counts nozzles from 0, while sockets go by name. The third member stays null, and
  // the picks and filters below work from nozzle and socket alone.
  static nozzle_slot_pair pair_of(std::size_t nozzle_index, const std::string& site_name, const std::string& name) {
    return {nozzle(nozzle_index), socket_of(site_name, name), nullptr};
  }
};

// ---- a whole run ------------------------------------------------------------------------------------

// Parts from the tray through the sockets, programmed by the device server with the second socket
// of A1 failing, out by result: the books and table parcel tell the same story and nothing is left
// behind in a socket or on a nozzle.
TEST_F(output_test, a_run_takes_each_part_from_the_input_through_a_socket_into_the_sink_of_its_result) {
  // The job counts passed parts; the failed ones come on top.
  constexpr int passes = 8;
  // The job needs 8 passes, and one of the four sockets keeps producing failures, so more than 8
  // parts must go through the machine before the run can end.
  boot_homed();
  make_records(passes);
  use_only("A1");
  // The codes follow the socket order: S1, S3 and S4 give 0 and S2 gives 3. That makes the socket
  // of a part enough to foretell its result, which the loop over the rows relies on.
  machine->device_server().control("site?name=A1&codes=0,3,0,0&run_ms=100");
  const Json::Value ended = run_to_end(brave::f_brave_start);
  EXPECT_TRUE(ended.isNull() || ended["code"].asInt() == 0) << ended.toStyledString();
  const auto info = this_job_info();
  EXPECT_EQ(info->pass, passes);
  EXPECT_GT(info->fail, 0);
  EXPECT_EQ(f_count_active_nozzles(), 0);
  EXPECT_EQ(f_devices_remnant(), 0);
  const std::string output = io_sinks().front()->ZioTag();
  const std::string reject = io_ngs().front()->ZioTag();
  // An empty sink means a part that was not put down, so the row count must equal pass plus fail.
  // The columns are read by position below: 0 code, 1 source, 2 socket, 3 sink, 4 input nozzle, 5
  // output nozzle.
  const auto rows = sqlite_query(path_work() / "sessions8.db",
                                 "SELECT code, source, socket, sink, in_nid, out_nid FROM parcel WHERE sink <> '';");
  // An assertion that ends the test, since the row checks below say little if placed parts are
  // missing from the table or counted twice.
  ASSERT_EQ(static_cast<int>(rows.size()), info->pass + info->fail);
  int failed = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row[2]);
    EXPECT_NE(row[1], "");
    EXPECT_NE(row[2], "");
    EXPECT_NE(row[4], "-1");
    EXPECT_NE(row[5], "-1");
    const bool passed = row[0] == "0";
    failed += passed ? 0 : 1;
    // Holds in both directions: a part from S2 must have failed, and a part from another socket
    // must have passed.
    EXPECT_EQ(passed, row[2] != socket_of("A1", "S2")->node_name());
    EXPECT_EQ(f_cell_tag_of(row[3]), passed ? output : reject);
  }
  EXPECT_EQ(failed, info->fail);
}

// ---- placing by result -----------------------------------------------------------------------------

TEST_F(output_test, parts_are_placed_highest_code_first_each_into_the_sink_of_its_code) {
  boot_run();
  make_records(10);
  // The codes are deliberately out of order across the nozzles, so placing in plain nozzle order
  // would fail the test. The expected order is 7, 2, 0, -1, which is nozzle index 1, 3, 0, 2.
  const std::int64_t ids[] = {on_nozzle(0, 0), on_nozzle(1, 7), on_nozzle(2, -1), on_nozzle(3, 2)};
  brave::f_place_to_sinks();
  std::vector<std::size_t> at;
  // The position of a part's line in the log stands for its moment of placing: an earlier position
  // means an earlier placing.
  for (const std::int64_t id : ids) at.push_back(machine->log().find(fmt::format("parcel: {}, output offset", id)));
  EXPECT_LT(at[1], at[3]);
  EXPECT_LT(at[3], at[0]);
  EXPECT_LT(at[0], at[2]);
  const std::string output = io_sinks().front()->ZioTag();
  const std::string reject = io_ngs().front()->ZioTag();
  EXPECT_EQ(f_cell_tag_of(sink_of(ids[0])), output);
  // Code -1 goes to the reject sink like the positive codes; 0 is the one code here that reaches
  // the output.
  for (const std::int64_t id : {ids[1], ids[2], ids[3]}) EXPECT_EQ(f_cell_tag_of(sink_of(id)), reject) << id;
  EXPECT_EQ(f_count_active_nozzles(), 0);
}

TEST_F(output_test, the_place_angle_turns_the_pick_correction_by_its_quadrant) {
  struct row {
    double angle;
    int reduced;
    int quadrant;
  };
  // The rows sit on the edges. -90 wraps to 270; 9.9 is cut to 9 and stays in quadrant 0, while 10
  // already counts as 90. Likewise 279 gives 270, but 280 gives 360. Rounding 9.9 up to 10 would
  // turn the correction by a quarter.
  for (const row& r : {row{-90, 270, 270}, row{9.9, 9, 0}, row{10, 10, 90}, row{279, 279, 270}, row{280, 280, 360},
                       row{359, 359, 360}, row{100, 100, 180}}) {
    SCOPED_TRACE(r.angle);
    EXPECT_EQ(brave::reduced_place_angle(r.angle), r.reduced);
    EXPECT_EQ(brave::place_quadrant(r.reduced), r.quadrant);
  }
  // Different values for x and y make a swapped axis or a wrong sign visible. For (x, y) the
  // results are (y, -x) at 270, (-y, x) at 90, (-x, -y) at 180 and unchanged at 360. Exact
  // comparison works because values are merely swapped or negated.
  const zu_point_t c(1.0, 2.0, 0.0);
  using offset = std::pair<double, double>;
  EXPECT_EQ(brave::output_offset(c, 270), (offset{2.0, -1.0}));
  EXPECT_EQ(brave::output_offset(c, 90), (offset{-2.0, 1.0}));
  EXPECT_EQ(brave::output_offset(c, 180), (offset{-1.0, -2.0}));
  EXPECT_EQ(brave::output_offset(c, 360), (offset{1.0, 2.0}));
}

TEST_F(output_test, an_offset_over_three_millimetres_is_refused_before_any_move) {
  boot_run();
  make_records(10);
  const auto sink = io_sinks().front();
  // Precondition: in quadrant 0 the correction is not turned, so the numbers set below are the
  // ones expected in the message.
  ASSERT_EQ(brave::place_quadrant(brave::reduced_place_angle(sink->Place_Angle())), 0);
  const std::int64_t id = on_nozzle(0, 0);
  // One axis is enough to refuse: x at 2.5 is within the limit, y at 3.1 is over it.
  CParcel(id).set_correction(zu_point_t(2.5, 3.1, 0));
  EXPECT_EQ(botex_text_of([] { brave::f_place_to_slot(nozzle(0)); }),
            "Distance is too large, correction distance (2.5, 3.1); Decrease multipick allowed error on the settings "
            "page to continue.");
  EXPECT_EQ(nozzle(0)->GetPayloadId(), id);
  // The refusal clears the correction but leaves the part on its nozzle, so a later attempt starts
  // from zero instead of meeting the same refusal again.
  EXPECT_EQ(CParcel(id).get_correction().x, 0.0);

  // Exactly 3.0 is still allowed, and the limit holds per axis: (3.0, -3.0) is about 4.24 long as
  // a straight distance, yet it is placed.
  CParcel(id).set_correction(zu_point_t(3.0, -3.0, 0));
  brave::f_place_to_slot(nozzle(0));
  EXPECT_TRUE(payload_absent_p(*nozzle(0)));
}

TEST_F(output_test, an_occupied_output_cell_is_refused_and_keeps_its_record) {
  boot_run();
  make_records(10);
  // The cell the sink would fill next gets another part by record. The cursor does not move, so
  // the placing runs straight into it.
  const auto cell = io_sinks().front()->Place_Current();
  CParcel there;
  cell->Load(there.id());
  const std::int64_t id = on_nozzle(0, 0);
  EXPECT_NE(raised_by([] { brave::f_place_to_slot(nozzle(0)); }).find("Found payload inside:"), std::string::npos);
  // Both records must survive the refusal: overwriting the cell would lose the part lying there,
  // and clearing the nozzle would lose the one still carried.
  EXPECT_EQ(cell->GetPayloadId(), there.id());
  EXPECT_EQ(nozzle(0)->GetPayloadId(), id);
}

// ---- the reject road -------------------------------------------------------------------------------

TEST_F(output_test, an_attended_full_reject_tray_is_exchanged_before_a_reject_goes_in) {
  boot_run(configured({{"ng_unattended", "false"}}));
  make_records(10);
  const auto ng = io_ngs().front();
  // Adding the free cells to the cursor moves it just past the last cell, so the tray counts as
  // full without a single part being loaded.
  ng->Set_Place_Next(ng->Unoccupied() + static_cast<int>(ng->Get_Place_Next()));
  const std::uint32_t cursor = ng->Get_Place_Next();
  const std::int64_t id = on_nozzle(0, 5);
  EXPECT_EQ(botex_text_of([] { brave::f_reject_to_sink(nozzle(0)); }), "Please replace the NG1 with a new one.");
  EXPECT_EQ(nozzle(0)->GetPayloadId(), id);
  // The cursor stays at the end and the tray is marked as waiting for its reset. The reset itself
  // is not done here, since the operator has yet to exchange the tray.
  EXPECT_EQ(ng->Get_Place_Next(), cursor);
  EXPECT_TRUE(ng->Wait_Reset());
}

TEST_F(output_test, an_unattended_full_reject_tray_is_reset_and_filled_from_its_first_cell) {
  boot_run(configured({{"ng_unattended", "true"}}));
  make_records(10);
  const auto ng = io_ngs().front();
  ng->Set_Place_Next(ng->Unoccupied() + static_cast<int>(ng->Get_Place_Next()));
  on_nozzle(0, 5);
  brave::f_reject_to_sink(nozzle(0));
  // The cursor went back to 0 and one part was placed, hence 1. Without the reset it would still
  // stand past the last cell.
  EXPECT_EQ(ng->Get_Place_Next(), 1u);
}

// ---- the pin check ---------------------------------------------------------------------------------

TEST_F(output_test, a_passed_part_failing_its_pin_check_goes_to_the_first_reject_sink_as_153) {
  boot_run(configured({{"gateguard_used", "true"}}));
  make_records(10);
  machine->pin_check_station().answer("text=%23NG");
  use_only("A1");
  const std::int64_t id = programmed("A1", "S1", 0);
  // The pin check has to be initialised before the phase and closed after it; the phase does
  // neither itself.
  ASSERT_TRUE(brave::f_pin_check_init());
  brave::from_device_to_output();
  brave::f_pin_check_uninit();
  // The gate's verdict replaces the recorded 0, and sink and job counts follow the new code: the
  // part counts as one fail and no pass.
  EXPECT_EQ(CParcel(id).status_code(), 153);
  EXPECT_EQ(f_cell_tag_of(sink_of(id)), io_ngs().front()->ZioTag());
  EXPECT_EQ(machine->log_count(fmt::format("id ({}) code => 99", id)), 1u);
  EXPECT_EQ(this_job_info()->fail, 1);
  EXPECT_EQ(this_job_info()->pass, 0);
}

// A part picked earlier waits on nozzle 1 while the next pick out of the site fails its air sensor:
// the phase still places what the nozzles hold, the passed part through its pin check first.
TEST_F(output_test, a_failed_pick_places_the_carried_part_after_its_pin_check) {
  struct row {
    const char* answer;
    int code;
    bool rejected;
  };
  for (const row& r : {row{"text=%23OK", 0, false}, row{"text=%23NG", 153, true}}) {
    SCOPED_TRACE(r.answer);
    boot_run(configured({{"gateguard_used", "true"}}));
    make_records(10);
    machine->pin_check_station().answer(r.answer);
    use_only("A1");
    const std::int64_t carried = on_nozzle(0, 0);
    programmed("A1", "S2", 0);
    // Nozzle 0 carries the earlier part, so the pick from S2 must use one of the other three. All
    // of them report no part, whichever is chosen.
    for (int id = 1; id < 4; ++id) script_air(id, {false});
    ASSERT_TRUE(brave::f_pin_check_init());
    try {
      brave::from_device_to_output();
      // Reached when no error comes out. The phase must still raise the sensor error after it has
      // placed the carried part, or the caller would take the pick for a success.
      ADD_FAILURE() << "the failed pick was let go";
    } catch (const botex& e) {
      EXPECT_EQ(botex_code(e), BE_SENSOR);
    }
    brave::f_pin_check_uninit();
    // One check, for the carried part. The part from S2 was not picked up, so it must not reach
    // the gate.
    EXPECT_EQ(pin_checks(), 1u);
    EXPECT_EQ(CParcel(carried).status_code(), r.code);
    const auto sink = r.rejected ? io_ngs().front() : io_sinks().front();
    EXPECT_EQ(f_cell_tag_of(sink_of(carried)), sink->ZioTag());
    EXPECT_EQ(f_count_active_nozzles(), 0);
  }
}

// The run-start recovery finds parts left on the nozzles under "OUT": the media marked for their
// reset are reset first, the passed parts pin-checked, then everything placed.
TEST_F(output_test, the_recovery_resets_the_waiting_sinks_and_pin_checks_before_it_places) {
  struct row {
    int code;
    const char* answer;
    bool reject_waits;
    std::size_t checks;
    int placed_code;
    bool rejected;
  };
  // In each row the waiting medium is also the one the part ends in, so the placing depends on the
  // reset. The second row starts as a pass and turns into a reject at the gate; the third has
  // already failed, so it goes without a pin check despite the good answer.
  const row rows[] = {
      {0, "text=%23OK", false, 1, 0, false},
      {0, "text=%23NG", true, 1, 153, true},
      {5, "text=%23OK", true, 0, 5, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.code);
    boot_run(configured({{"gateguard_used", "true"}}));
    make_records(10);
    machine->pin_check_station().answer(r.answer);
    const auto sink = r.rejected ? io_ngs().front() : io_sinks().front();
    const auto waiting = r.reject_waits ? io_ngs().front() : io_sinks().front();
    // The medium is first run to its end and then marked for reset, the state in which an
    // interrupted run leaves a full tray.
    waiting->Set_Place_Next(waiting->Unoccupied() + static_cast<int>(waiting->Get_Place_Next()));
    waiting->Next_Reset();
    const std::int64_t id = on_nozzle(0, r.code);
    // The sensor has to confirm the part that the record puts on nozzle 0.
    script_air(0, {true});
    // The stored direction tells the recovery that the parts were on their way out.
    running_set_string("head.direction", "OUT");
    ASSERT_TRUE(brave::f_pin_check_init());
    brave::f_finish_pending_op();
    brave::f_pin_check_uninit();
    EXPECT_FALSE(waiting->Wait_Reset());
    EXPECT_EQ(pin_checks(), r.checks);
    EXPECT_EQ(CParcel(id).status_code(), r.placed_code);
    EXPECT_EQ(f_cell_tag_of(sink_of(id)), sink->ZioTag());
    // 1 shows the order: reset to 0 first, then one part placed. A reset after the placing would
    // leave 0.
    EXPECT_EQ(sink->Get_Place_Next(), 1u);
    EXPECT_EQ(f_count_active_nozzles(), 0);
  }
}

TEST_F(output_test, a_run_that_cannot_place_is_refused_before_any_move) {
  struct row {
    const char* what;
    std::function<void()> break_it;
    std::function<void()> act;
    std::string text;
  };
  const auto phase = [] { brave::from_device_to_output(); };
  const auto place = [] { brave::f_place_to_slot(nozzle(0)); };
  // The table is built once, before the first boot, so each entry is a function that looks up the
  // machine when called. A sink fetched here directly would not be the one of the machine booted
  // for the row.
  const row rows[] = {
      {"no gate guard", [] { zu_gateguard_set(nullptr); }, phase,
       "The pin check is on (gateguard_used), but the machine has no gate guard."},
      {"no gate slot", [] { zu_gateguard_set(std::make_shared<CZuGateguard>()); }, phase,
       "The pin check is on (gateguard_used), but the gate guard has no slot Gateguard_checkpoint."},
      {"output past its last cell",
       [] {
         const auto sink = io_sinks().front();
         sink->Set_Place_Next(sink->Unoccupied() + static_cast<int>(sink->Get_Place_Next()));
       },
       place, "logic error at"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    boot_run(configured({{"gateguard_used", "true"}}));
    make_records(10);
    use_only("A1");
    programmed("A1", "S1", 0);
    const std::int64_t id = on_nozzle(0, 0);
    r.break_it();
    // Taken after the setup and the break, so any difference later comes from the call under test.
    const auto before = axes();
    try {
      r.act();
      ADD_FAILURE() << "let go";
    } catch (const botex& e) {
      EXPECT_EQ(botex_code(e), BE_GENERIC);
      EXPECT_NE(botex_message(e).find(r.text), std::string::npos) << botex_message(e);
    }
    // The coordinates are compared exactly, which works because an axis that is not moved keeps
    // its value to the last bit.
    EXPECT_EQ(axes(), before);
    EXPECT_EQ(nozzle(0)->GetPayloadId(), id);
    // For the two gate rows this shows that the refusal comes before the pick: the finished part
    // is still in its socket and not stranded on a nozzle.
    EXPECT_TRUE(socket_of("A1", "S1")->GetPayload());
  }
}

// ---- picking from the sockets ----------------------------------------------------------------------

// Embed 0 is a number like any other; -1 is the part without one, whose taking out touches no row.
TEST_F(output_test, a_part_taken_out_marks_the_waiting_row_of_its_embed_done) {
  boot_run();
  make_records(10);
  const struct {
    std::int32_t embed;
    const char* socket;
    const char* done;
  } cases[] = {{7, "S1", "1"}, {0, "S2", "1"}, {-1, "S3", "0"}};
  std::size_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.embed);
    const std::int64_t id = programmed("A1", c.socket, 0);
    CParcel(id).set_embed(c.embed);
    bnw::books_persist();
    // Each case adds two waiting rows for the same part, one under its own embed and one under 5.
    // An update that matched by part id would mark both, and the check on embed 5 would catch it.
    for (const std::int32_t embed : {c.embed, 5})
      sqlite_exec(db_s_handle(), fmt::format("INSERT INTO embed_waiting_info (embed, pid, loc, done) "
                                             "VALUES ({}, {}, 'A1', 0);", embed, id));
    brave::f_pick_from_sockets({pair_of(index, "A1", c.socket)});
    EXPECT_EQ(nozzle(index)->GetPayloadId(), id);
    // Each embed value is inserted once, so group_concat gives a single digit; a second row would
    // show up as a list such as 1,1.
    EXPECT_EQ(stored(fmt::format("SELECT group_concat(done) FROM embed_waiting_info WHERE embed = {};", c.embed)),
              c.done);
    EXPECT_EQ(stored("SELECT max(done) FROM embed_waiting_info WHERE embed = 5;"), "0") << "another embed's row";
    // Each case needs the next nozzle, since the one before still holds its part.
    ++index;
  }
}

TEST_F(output_test, in_a_multi_pick_only_the_parts_of_later_pairs_get_a_pick_correction) {
  boot_run();
  make_records(10);
  const std::int64_t first = programmed("A1", "S1", 0);
  const std::int64_t second = programmed("A1", "S2", 0);
  brave::f_pick_from_sockets({pair_of(0, "A1", "S1"), pair_of(1, "A1", "S2")});
  const auto s1 = socket_of("A1", "S1");
  const auto s2 = socket_of("A1", "S2");
  const auto n1 = nozzle(0);
  const auto n2 = nozzle(1);
  // The first pair is the reference. For a later pair the socket distance and the nozzle distance
  // are added, so they cancel when they are opposite: 40.0 and -40.0 give 0, while 40.0 and -39.8
  // leave 0.2 to be made up at placing.
  const zu_point_t c = CParcel(second).get_correction();
  EXPECT_DOUBLE_EQ(c.x, (s2->x - s1->x) + (n2->x - n1->x));
  EXPECT_DOUBLE_EQ(c.y, (s2->y - s1->y) + (n2->y - n1->y));
  const zu_point_t none = CParcel(first).get_correction();
  EXPECT_EQ(none.x, 0.0);
  EXPECT_EQ(none.y, 0.0);
}

TEST_F(output_test, the_sink_filter_counts_every_pair_into_its_sinks_room) {
  boot_run();
  make_records(10);
  const auto ng = io_ngs().front();
  // Leaves one free cell in the reject tray, while both parts below need one. The filter must
  // count the first pair before it judges the second, or both would pass.
  ng->Set_Place_Next(ng->Unoccupied() - 1 + static_cast<int>(ng->Get_Place_Next()));
  ASSERT_EQ(ng->Unoccupied(), 1);
  programmed("A1", "S1", 4);
  programmed("A1", "S2", 4);
  const auto kept = brave::f_out_sink_filter({pair_of(0, "A1", "S1"), pair_of(1, "A1", "S2")});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.front().slot->GetSlotName(), "S1");
  // A part without a result is dropped, and counts all the same.
  programmed("A1", "S3", 0);
  // Loaded without parcel_inside, so the socket holds a part but no result for it.
  const auto sockets_s4 = socket_of("A1", "S4");
  sockets_s4->Load(CParcel().id());
  EXPECT_EQ(brave::f_out_sink_filter({pair_of(2, "A1", "S4"), pair_of(3, "A1", "S3")}).size(), 1u);
}

TEST_F(output_test, a_tolerance_of_zero_drops_every_list_of_two_but_not_a_single_pair) {
  sim_machine_setup setup;
  setup.options = {{"multipick_tolerance_x", "0"}};
  boot_run(setup);
  make_records(10);
  programmed("A1", "S1", 0);
  programmed("A1", "S2", 0);
  // The whole list is dropped, not just its second pair. A single pair has no distance to compare,
  // so the tolerance does not touch it.
  EXPECT_TRUE(brave::f_out_multipick_filter({pair_of(0, "A1", "S1"), pair_of(1, "A1", "S2")}).empty());
  EXPECT_EQ(brave::f_out_multipick_filter({pair_of(0, "A1", "S1")}).size(), 1u);
  // The planner's pairs are dropped, and the attempts still take every part one by one.
  use_only("A1");
  brave::f_out_from_device(site("A1"));
  EXPECT_EQ(f_count_active_nozzles(), 2);
  EXPECT_EQ(f_count_finished_sockets(site("A1")), 0);
}

TEST_F(output_test, the_four_nozzle_pattern_takes_a_whole_site_in_one_stroke) {
  sim_machine_setup setup;
  // The wide tolerances keep the geometry from dropping a pair, so the test depends on the pattern
  // alone.
  setup.options = {{"automatic_multipick", "4"}, {"multipick_tolerance_x", "1000"}, {"multipick_tolerance_y", "1000"}};
  boot_run(setup);
  make_records(10);
  for (const char* name : {"S1", "S2", "S3", "S4"}) programmed("A1", name, 0);
  brave::f_out_multipick_s4(site("A1"));
  EXPECT_EQ(f_count_active_nozzles(), 4);
  // One dump of pairs stands for one stroke; picking the sockets one after another would also fill
  // four nozzles, so the nozzle count alone proves too little.
  EXPECT_EQ(machine->log_count("dumping nozzle socket pairs:"), 1u);
}

TEST_F(output_test, tx50e_with_every_nozzle_in_use_waits_for_a_better_pair) {
  sim_machine_setup setup;
  setup.model = "tx50e";
  setup.options = {{"machine_io_model", "H4"}};
  boot_run(setup);
  make_records(10);
  programmed("A1", "H1", 0);
  const auto mapped = brave::nozzle_for_socket(socket_of("A1", "H1"));
  ASSERT_TRUE(mapped);
  mapped->Load(CParcel().id());
  // Another nozzle is free, so the empty answer below is a decision to wait and not a lack of
  // nozzles.
  ASSERT_TRUE(brave::f_free_nozzle_for_socket(socket_of("A1", "H1")) || brave::f_first_free_nozzle());
  EXPECT_TRUE(brave::f_first_pick_pair(site("A1")).empty());
  EXPECT_EQ(machine->log_count("next is better?"), 1u);
}

// ---- the socket vision checks ----------------------------------------------------------------------

TEST(socket_check_note, the_first_failing_test_names_the_note) {
  const auto job = [](int error, double q, std::string text = "") {
    vision_job j;
    j.error = error;
    j.q = q;
    j.error_string = std::move(text);
    return j;
  };
  struct row {
    vision_job identity;
    vision_job cell;
    std::optional<std::string> note;
  };
  // The limits passed below are 0.1 for the identity, which must reach it, and 0.05 for the cell,
  // which must not exceed it; both first-row values sit exactly on the limit and pass. When both
  // fail, the identity is named. An error outweighs a good quality: identity 0.2 with an error
  // still gives its error text.
  const row rows[] = {
      {job(0, 0.1), job(0, 0.05), std::nullopt},
      {job(0, 0.09), job(0, 0.06), "id: not satisfied;"},
      {job(0, 0.2), job(0, 0.06), "skt: not satisfied;"},
      {job(1, 0.2, "gone"), job(1, 0.0, "away"), "id: gone"},
      {job(0, 0.2), job(1, 0.0, "away"), "skt: away"},
  };
  for (const auto& r : rows) {
    const auto note = brave::socket_check_note(r.identity, r.cell, 0.1, 0.05);
    EXPECT_EQ(note ? std::optional<std::string>(note->text) : std::nullopt, r.note);
  }
  EXPECT_EQ(brave::f_vision_job_text(nullptr), "empty job");
}

TEST_F(output_test, an_emptied_socket_not_seen_empty_gets_its_note_without_the_run_waiting) {
  boot_run();
  // Two answers are scripted because one socket check asks for two vision jobs. At 0.01 the
  // identity is too low while the cell is fine, so the note must name the identity.
  machine->vision_service().script_result(true, 0, 0, 0, 0.01);
  machine->vision_service().script_result(true, 0, 0, 0, 0.01);
  const auto socket = socket_of("A1", "S1");
  brave::f_post_socket_jobs({socket});
  std::map<std::string, std::string> notes;
  // The post returns before the answers are judged, so the note is polled for. Each poll adds to a
  // local map, so a note handed out in one call is kept.
  ASSERT_TRUE(holds_within([&notes] {
    auto taken = site("A1")->get_vision_readystatus();
    notes.insert(taken.begin(), taken.end());
    return !notes.empty();
  }, std::chrono::seconds(25)));
  EXPECT_EQ(notes["S1"], "id: not satisfied;");
}

// A vision answer that comes some 3 s after its request still counts: the check judges it (the
// socket cell's quality is above its threshold). Only a job that is never answered within its wait
// of 10 s is reported timed out.
TEST_F(output_test, a_socket_check_counts_a_late_vision_answer_and_times_out_a_job_never_answered) {
  boot_run();
  // At 0.5 the identity is good and the cell too high, so a judged answer gives a skt note. A
  // check that gave up on the late answer would give a timeout note instead.
  machine->vision_service().script_result(true, 0, 0, 0, 0.5, 3500);
  machine->vision_service().script_result(true, 0, 0, 0, 0.5);
  brave::f_post_socket_jobs({socket_of("A1", "S1")});
  // Built by hand and passed straight to the check: its two vision jobs are not sent to the
  // service, so no answer can arrive and the wait has to run out.
  auto never_answered = std::make_shared<brave::socket_job>();
  never_answered->socket = socket_of("A1", "S2");
  never_answered->identity = std::make_shared<vision_job>();
  never_answered->socket_cell = std::make_shared<vision_job>();
  brave::f_socket_job_check(never_answered);
  std::map<std::string, std::string> notes;
  ASSERT_TRUE(holds_within([&notes] {
    // emplace keeps the first note of each socket, so a later one cannot hide what was reported
    // first.
    for (const auto& [socket, note] : site("A1")->get_vision_readystatus()) notes.emplace(socket, note);
    return notes.size() == 2;
  }, std::chrono::seconds(40)));
  EXPECT_EQ(notes["S1"], "skt: not satisfied;");
  EXPECT_EQ(notes["S2"], "id: timed out;");
}

}  // namespace
