// The package-conversion run on a whole simulated machine: how it refuses and ends, what it counts
// into the job and session rows, the exchange of a full tray, and the swing's choices: the input a
// nozzle picks from, the order and place of the parts put down, and a failed pick.
#include "base/botex.h"
#include "base/json_utils.h"
#include "base/signals.h"
#include "base/sqlite_utils.h"
#include "machine/Parcel.h"
#include "machine/zio.h"
#include "machine/zu_registry.h"
#include "machine_env.h"
#include "media/zio_manual_tray.h"
#include "media/zio_tubein.h"
#include "motion/zu_head.h"
#include "motion/zu_motion.h"
#include "motion/zu_nozzle.h"
#include "records/job.h"
#include "records/session.h"
#include "run/bnw.h"
#include "run/bnw_packconv.h"
#include "sim_machine.h"
#include "store/db_s.h"

#include <atomic>
#include <string>
#include <vector>

namespace {

class packconv_test : public sim_machine_test {
protected:
  // The machine as after its homing, which the guarded moves ask for, and reset: the running
  // store keeps the media's cursors of an earlier test in this process.
  void boot_homed(const sim_machine_setup& setup = {}) {
    boot(setup);
    set_machine_safe(true);
    ASSERT_TRUE(bnw::bnw_reset());
  }

  // Starts the run and waits for its end; the job thread's report of it, {"code", "error"}.
  static Json::Value run_to_end() {
    Json::Value ended;
    const boost::signals2::scoped_connection reported(
        sig_bnw_error.connect([&ended](const botex& e) { ended = botex_to_json(e); }));
    EXPECT_TRUE(smoking::f_smoking_start());
    bnw::bnw_release();
    return ended;
  }

  // The report of a run that did its whole job; a failure shows the report as it came.
  static void expect_job_done(const Json::Value& ended) {
    EXPECT_EQ(ended["code"].asInt(), BE_NONERROR) << json_to_string(ended);
    EXPECT_EQ(ended["error"]["info"].asString(), "Job done.") << json_to_string(ended);
  }

  // Named after the test: the media keep their counters per job name, in a store that outlives
  // the machine of one test.
  static void make_job(int qty) {
    Json::Value job;
    job["name"] = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    job["info"] = Json::objectValue;
    job["qty"] = qty;
    job_new(job);
  }

  static std::int64_t count(const std::string& sql) {
    sqlite_statement query(db_s_handle(), sql);
    query.step();
    return query.column_int64(0);
  }

  // The passes of the current job's and session's rows as stored.
  static std::pair<std::int64_t, std::int64_t> stored_passes() {
    return {job_load(this_job_info()->rowid)->pass, session_load(this_session_info()->rowid)->pass};
  }

  static std::shared_ptr<CParcel> load_nozzle(std::size_t index, int code, const zu_point_t& correction = {}) {
    const auto nozzle = zu_nozzles().at(index);
    auto part = std::make_shared<CParcel>();
    part->set_status_code(code);
    part->set_correction(correction);
    nozzle->Load(part->id());
    return part;
  }
};

TEST_F(packconv_test, without_a_job_the_run_ends_at_once_and_opens_no_session) {
  boot_homed({});
  std::atomic<int> started{0};
  const boost::signals2::scoped_connection counting(sig_packconv_start.connect([&started] { ++started; }));
  const Json::Value ended = run_to_end();
  EXPECT_EQ(ended["code"].asInt(), BE_GENERIC);
  EXPECT_EQ(ended["error"]["info"].asString(), "No pc job.");
  EXPECT_EQ(started, 0);
  EXPECT_FALSE(this_session_info());
  EXPECT_EQ(count("SELECT count(*) FROM session9;"), 0);
}

TEST_F(packconv_test, a_start_while_a_job_is_claimed_is_refused) {
  boot_homed({});
  ASSERT_TRUE(zubal_busy_claim());
  bnw::bnw_semaphore = bnw::BNW_STOP;
  EXPECT_FALSE(smoking::f_smoking_start());
  EXPECT_EQ(bnw::bnw_semaphore, bnw::BNW_STOP);
  zubal_busy_unclaim();
}

TEST_F(packconv_test, a_job_of_ten_ends_done_with_ten_passes_in_the_stored_job_and_session) {
  boot_homed({});
  make_job(10);
  const auto first_cell = zu_tray()->Pick_Current();
  std::atomic<int> starts{0}, stops{0}, loops{0};
  const boost::signals2::scoped_connection start(sig_packconv_start.connect([&starts] { ++starts; }));
  const boost::signals2::scoped_connection stop(sig_packconv_stop.connect([&stops] { ++stops; }));
  const boost::signals2::scoped_connection loop(sig_packconv_loop.connect([&loops] { ++loops; }));

  expect_job_done(run_to_end());
  EXPECT_EQ(stored_passes(), (std::pair<std::int64_t, std::int64_t>{10, 10}));
  EXPECT_EQ(this_job_info()->fail, 0);
  EXPECT_EQ(this_session_info()->jid, this_job_info()->rowid);
  EXPECT_EQ((std::vector<int>{starts, stops, loops}), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(f_count_active_nozzles(), 0);
  // In a Tray-to-Tray flow the first part goes back into the cell it came from.
  const auto part = first_cell->GetPayload();
  ASSERT_TRUE(part);
  EXPECT_EQ(part->get_in_cell(), first_cell->node_name());
  EXPECT_EQ(part->get_out_cell(), first_cell->node_name());
  EXPECT_EQ(part->get_nozzle_in_nid(), 0);
  EXPECT_EQ(part->get_nozzle_out_nid(), 0);
}

TEST_F(packconv_test, the_stop_checks_end_the_run_before_any_swing) {
  struct stop_case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> config;
    std::int32_t word;
    bool nozzles_off;
    const char* text;
  };
  const stop_case cases[] = {
      {"pause", {{"automatic_use_session_check", "false"}}, bnw::BNW_PAUSE, false, "User requested a stop"},
      {"cleanup", {{"automatic_use_session_check", "false"}}, bnw::BNW_STOP, false, "User requested a stop"},
      {"session check", {{"automatic_use_session_check", "true"}}, bnw::BNW_RUN, false, "Session done."},
      {"nozzles off", {{"automatic_use_session_check", "false"}}, bnw::BNW_RUN, true, "All nozzle(s) are disabled."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boot_homed({"tx50a", "Tray-to-Tray", c.config, {}});
    make_job(10);
    const int remnant = zu_tray()->Remnant();
    for (const auto& nozzle : zu_nozzles()) nozzle->Use(!c.nozzles_off);
    // Written as the loop begins, so the first pass sees it.
    const boost::signals2::scoped_connection asking(
        sig_packconv_loop.connect([word = c.word] { bnw::bnw_semaphore = word; }));
    const Json::Value ended = run_to_end();
    EXPECT_EQ(ended["code"].asInt(), BE_NONERROR);
    EXPECT_EQ(ended["error"]["info"].asString(), c.text);
    EXPECT_EQ(zu_tray()->Remnant(), remnant);
    EXPECT_EQ(stored_passes().first, 0);
    EXPECT_TRUE(this_session_info());
  }
}

TEST_F(packconv_test, a_full_tray_is_exchanged_once_with_two_event_rows) {
  boot_homed({"tx50a", "Tray-to-Tray", {}, {{"tray_inf_io", "1"}, {"io_tray_rows", "2"}, {"io_tray_cols", "2"}}});
  make_job(4);
  expect_job_done(run_to_end());
  EXPECT_EQ(count("SELECT count(*) FROM event WHERE event = 'sink exchange' AND \"from\" = 'Tray' AND type = "
                  "'session' AND info = 'null';"),
            2);
  // The same tray is the input: the input check resets it in the same pass, so it is not empty.
  EXPECT_EQ(count("SELECT count(*) FROM event WHERE event = 'source exchange';"), 0);
  EXPECT_FALSE(zu_tray()->Wait_Reset());
  EXPECT_EQ(zu_tray()->Remnant(), 4);
  EXPECT_EQ(stored_passes().first, 4);
}

TEST_F(packconv_test, nozzles_take_the_used_inputs_in_turn_by_their_id) {
  boot_homed({"tx50a", "TapeIn-to-Tray", {}, {}});
  ASSERT_EQ(io_sources().size(), 2u);
  std::vector<std::string> tags;
  for (const auto& nozzle : zu_nozzles())
    tags.push_back(smoking::f_source_cell_for_nozzle(nozzle)->GetZio().lock()->ZioTag());
  EXPECT_EQ(tags, (std::vector<std::string>{"TapeIn1", "TapeIn2", "TapeIn1", "TapeIn2"}));

  const auto odd = std::make_shared<CZuNozzle>("Nozzle5", zu_nozzles().front()->GetAxis());
  EXPECT_EQ(raised_by([&odd] { smoking::f_source_cell_for_nozzle(odd); }),
            std::to_string(BE_GENERIC) + " Nozzle Nozzle5 has no id of 0 to 3.");

  for (const auto& input : io_sources()) {
    input->Use(false);
    input->Sync_Used();
  }
  try {
    smoking::f_source_cell_for_nozzle(zu_nozzles().front());
    ADD_FAILURE() << "no used input was accepted";
  } catch (const botex& e) {
    EXPECT_EQ(botex_code(e), BE_NEXT);
    EXPECT_EQ(botex_info_of(e)["why"].asString(), "All inputs are disabled.");
  }
}

TEST_F(packconv_test, parts_are_placed_by_ascending_code_and_counted_as_passes_of_job_and_session_only) {
  boot_homed({});
  make_job(10);
  session_new(string_to_json(R"({"name": "session", "info": {}, "qty": 10})"));
  const auto tray = zu_tray();
  std::vector<int> placed_codes;
  const boost::signals2::scoped_connection watching(tray->sig.connect([&](const sig_s<ZIO_SIG>& change) {
    if (change.code != ZIO_SIG_SLOT || change.param != SLOT_SIG_PAYLOAD) return;
    const auto cell = tray->GetSlotMap().at(*change.text);
    if (const auto part = cell->GetPayload()) placed_codes.push_back(part->status_code());
  }));
  load_nozzle(0, 5);
  load_nozzle(1, -1);
  load_nozzle(2, 0);
  EXPECT_EQ(smoking::f_place_to_sink(), 3u);
  EXPECT_EQ(placed_codes, (std::vector<int>{-1, 0, 5}));
  EXPECT_EQ(f_count_active_nozzles(), 0);
  EXPECT_EQ(this_job_info()->pass, 3);
  EXPECT_EQ(this_session_info()->pass, 3);
  EXPECT_EQ(this_job_info()->fail, 0);
}

TEST_F(packconv_test, a_pick_correction_shifts_the_place_in_x_and_y) {
  boot_homed({});
  make_job(10);
  const auto cell = zu_tray()->Place_Current();
  const auto nozzle = zu_nozzles().front();
  const auto part = load_nozzle(0, 0, {1, 2, 0});
  smoking::f_place_nozzle(nozzle);
  double x = 0, y = 0;
  zu_head()->GetXYZ(&x, &y, nullptr);
  EXPECT_NEAR(x, cell->x + 1 - nozzle->GetOffset().x, 1e-3);
  EXPECT_NEAR(y, cell->y + 2 - nozzle->GetOffset().y, 1e-3);
  EXPECT_EQ(cell->GetPayloadId(), part->id());
  EXPECT_EQ(part->get_out_cell(), cell->node_name());
}

TEST_F(packconv_test, a_failed_pick_from_a_tray_ends_the_run_after_the_carried_part_is_placed) {
  boot_homed({"tx50a", "Tray-to-Tray", {{"fake_nozzle_issucked_max", "0"}}, {}});
  make_job(10);
  const std::string first_cell = zu_tray()->Pick_Current()->GetSlotName();
  load_nozzle(3, 0);
  const Json::Value ended = run_to_end();
  EXPECT_EQ(ended["code"].asInt(), BE_SENSOR);
  EXPECT_EQ(ended["error"], string_to_json(R"({"io": "Tray", "nozzle": 0, "slot": ")" + first_cell + R"("})"));
  EXPECT_EQ(f_count_active_nozzles(), 0);
  EXPECT_EQ(stored_passes(), (std::pair<std::int64_t, std::int64_t>{1, 1}));
}

TEST_F(packconv_test, a_failed_pick_from_the_tube_input_skips_its_cell_and_goes_on) {
  boot_homed({"tx50a",
        "TubeIn-to-TubeOut",
        {{"fake_nozzle_issucked_max", "0"}, {"tubein_blocked_time", "600000"}},
        {{"io_tubein_cell_number", "2"}}});
  make_job(10);
  const Json::Value ended = run_to_end();
  // Both cells were skipped in turn; with every cell blocked there is nothing left to pick.
  EXPECT_EQ(ended["code"].asInt(), BE_GENERIC);
  EXPECT_EQ(ended["error"]["info"].asString(), "All tube/in cell disabled, or blocked by pick failure.");
  const auto tube = zu_tubein();
  EXPECT_TRUE(tube->time_since_blocked("Cell1"));
  EXPECT_TRUE(tube->time_since_blocked("Cell2"));
  EXPECT_EQ(machine->log_count("Nozzle: 0"), 2u);
  EXPECT_EQ(stored_passes().first, 0);
}

TEST_F(packconv_test, the_in_cell_check_looks_at_each_cell_as_taken_and_turned_before_the_pick) {
  boot_homed({"tx50a", "Tray-to-Tray", {{"packconv_in_cell_id_visual_check", "true"}}, {}});
  make_job(1);
  expect_job_done(run_to_end());
  EXPECT_EQ(machine->vision_service().jobs().size(), 2u);
  EXPECT_EQ(stored_passes().first, 1);
}

// What a swing moved tells the loop whether to wait before the next pass.
TEST_F(packconv_test, a_swing_answers_the_parts_it_picked_and_placed) {
  boot_homed({});
  const std::pair<int, std::size_t> cases[] = {{0, 0u}, {2, 4u}, {10, 8u}};
  for (const auto& [qty, moved] : cases) {
    SCOPED_TRACE(qty);
    make_job(qty);
    EXPECT_EQ(smoking::f_swing(), moved);
    EXPECT_EQ(f_count_active_nozzles(), 0);
    job_reset();
  }
}

}  // namespace
