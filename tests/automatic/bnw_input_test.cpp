// The input side of the automatic run on a whole simulated machine: the choice of socket, nozzle
// and input cell per model, the pick-list checks, the stroke and its failures, the footprint jobs
// with the vision service simulator, the placing into sockets with its refusals, and the input
// phase inside a run.
#include "automatic/bnw_automatic.h"
#include "automatic/bnw_footprint.h"
#include "automatic/bnw_input.h"
#include "automatic/bnw_pick_choice.h"
#include "automatic/bnw_place_in.h"
#include "automatic/bnw_site_service.h"
#include "automatic/brave_shared.h"

#include "base/botex.h"
#include "base/json_utils.h"
#include "base/signals.h"
#include "machine/Parcel.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "machine_env.h"
#include "media/zio_ancillary_tray.h"
#include "media/zio_manual_tray.h"
#include "media/zio_reelin.h"
#include "media/zio_tubein.h"
#include "motion/comizoa_sim.h"
#include "motion/zu_head.h"
#include "motion/zu_motion.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "records/job.h"
#include "records/project.h"
#include "run/bnw.h"
#include "run/bnw_packconv.h"
#include "sim_machine.h"
#include "sites/zu_device.h"
#include "store/config.h"
#include "store/running.h"
#include "base/paths.h"
#include "sqlite_file.h"
#include "vision/visiton_t.h"
#include "vision/zu_camera.h"
#include "vision/zu_vp.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using nozzle_p = std::shared_ptr<CZuNozzle>;
using socket_p = std::shared_ptr<CSocket>;

// Fixture for the input side. A test boots its own simulated machine through boot_homed, arranges
// sockets and nozzles with carry and fill, scripts sensors or vision answers, and then calls one
// step of the brave namespace. Sites and sockets are addressed by name, nozzles by an index from
// zero, so nozzle(1) shows up as "Nozzle2" in names and error texts.
class input_side_test : public sim_machine_test {
protected:
  // These are globals of the process and outlive the simulated machine. A footprint job, an extra
  // offset or a failure count left behind would be read by the next test as its own, and a test
  // that ended under BNW_PAUSE would leave the word there, so they are put back before the base
  // class takes the machine down.
  void TearDown() override {
    brave::footprint_jobs.clear();
    brave::footprint_extra_offsets.clear();
    brave::vj_ng_in_row = 0;
    brave::pass_errors.clear();
    brave::checkpoints.clear();
    brave::use_checkpoint = false;
    bnw::bnw_semaphore = bnw::BNW_RUN;
    sim_machine_test::TearDown();
  }

  // The machine as after its homing, reset, with a job (and project) of the quantity.
  void boot_homed(sim_machine_setup setup = {}, int job_qty = 100) {
    boot(setup);
    set_machine_safe(true);
    ASSERT_TRUE(bnw::bnw_reset());
    // The reset leaves the word at BNW_STOP, which feeds nothing.
    bnw::bnw_semaphore = bnw::BNW_RUN;
    // The job and its project carry the name of the running test, so a test that boots several
    // times in a loop reuses one name. The quantity matters to the tests that pass a small one: it
    // is the ceiling against which placed and carried parts are counted.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    Json::Value job;
    job["name"] = name;
    job["info"] = Json::objectValue;
    job["qty"] = job_qty;
    job_new(job);
    project_new(job);
  }

  // Config entries and options are two separate channels: max_vj_ng, for example, goes through the
  // first and machine_io_model through the second. Both given here are in place from the boot on,
  // whereas set_option changes an option on a machine that is already built. The flow decides
  // which input medium exists, such as the two tapes of "TapeIn-to-Tray".
  static sim_machine_setup machine_of(const std::string& model, std::vector<std::pair<std::string, std::string>> config = {},
                                      std::vector<std::pair<std::string, std::string>> options = {},
                                      const std::string& flow = "Tray-to-Tray") {
    sim_machine_setup setup;
    setup.model = model;
    setup.flow = flow;
    setup.config = std::move(config);
    setup.options = std::move(options);
    return setup;
  }

  static std::shared_ptr<CZuDevice> site(const std::string& name) { return zu_devices().at(name); }
  static socket_p socket_of(const std::string& site_name, const std::string& name) {
    return brave::socket_by_name(site(site_name), name);
  }
  // at() throws on an index beyond the last nozzle, so a wrong index ends the test instead of
  // handing on a null pointer.
  static nozzle_p nozzle(std::size_t index) { return zu_nozzles().at(index); }

  // A new part on the nozzle, destined for the socket.
  static std::shared_ptr<CParcel> carry(std::size_t index, const socket_p& socket, int code = -1) {
    // The nozzle is loaded with the id of the parcel, and the returned object lets the test look
    // at the same record later. Status -1 marks a part not yet finished, while 0 makes it a
    // programmed one. A null socket leaves the part without a destination, which is enough where
    // just the loaded nozzle counts.
    auto part = std::make_shared<CParcel>();
    part->set_status_code(code);
    if (socket) part->set_dest_socket(socket->node_name());
    nozzle(index)->Load(part->id());
    return part;
  }

  // The parcel object is a temporary and gone after this statement. Its id stays in the socket,
  // and that is what makes the socket count as occupied.
  static void fill(const socket_p& socket) { socket->Load(CParcel().id()); }

  static std::string slot_name(const std::shared_ptr<CSlot>& slot) { return slot ? slot->GetSlotName() : "none"; }
  static std::string nozzle_name(const nozzle_p& nozzle) { return nozzle ? nozzle->GetNozzleName() : "none"; }

  // "<nozzle> <cell's medium tag> <socket>" of the one entry, or "none".
  static std::string choice_of(const nozzle_slot_list& picks) {
    if (picks.empty()) return "none";
    const auto& [nozzle, cell, socket] = picks.front();
    return nozzle->GetNozzleName() + " " + cell->GetZio().lock()->ZioTag() + " " + socket->GetSlotName();
  }

  static void script_air(int nozzle_id, std::vector<bool> answers) {
    comizoa_sim::control().script_air_sensor(nozzle_id, std::move(answers));
  }

  // Changes an option after the boot, so the sites and sockets already built stay as they are. An
  // error from the option store is turned into a test failure that names the option, and the test
  // goes on to its other checks.
  static void set_option(const std::string& name, const std::string& text) {
    try {
      option_set_text(*option_find(name), text);
    } catch (const botex& e) {
      ADD_FAILURE() << name << ": " << botex_message(e);
    }
  }

  // Cells take their positions from their medium; a test moves one by hand.
  static void place_at(CSlot& cell, double x, double y) {
    cell.x = x;
    cell.y = y;
  }

  // The socket may be null where the step under test looks at nozzles and cells alone, as in the
  // pairing test.
  static nozzle_slot_pair entry(std::size_t index, const std::shared_ptr<CSlot>& cell, const socket_p& socket) {
    return {nozzle(index), cell, socket};
  }
};

// ---- the choice ---------------------------------------------------------------------------------

TEST_F(input_side_test, the_socket_map_of_tx50_serves_an_empty_s3_with_nozzle_2) {
  boot_homed(machine_of("tx50a"));
  fill(socket_of("A1", "S1"));
  fill(socket_of("A1", "S2"));
  // S3 and S4 are both open here, and the map gives S3 to nozzle index 2. Once that nozzle carries
  // a part for S3, the socket is still empty but claimed, and the choice moves on to S4 with
  // nozzle index 3.
  EXPECT_EQ(choice_of(brave::f_pick_from_input_1(site("A1"))), "Nozzle3 Tray S3");
  // A socket a carried part is bound for is not offered again, though it is empty.
  carry(2, socket_of("A1", "S3"));
  EXPECT_EQ(choice_of(brave::f_pick_from_input_1(site("A1"))), "Nozzle4 Tray S4");
}

// With nozzle 0 bound for S1, the second nozzle is offered for S2, the twin of S1, and refused for
// S3 and S4 even though those sockets are empty. The last check shows that the rule compares the
// sockets' places in their sites and not the sites: A1 S1 on the partner lets B1 S2 pass.
TEST_F(input_side_test, the_tx50e_second_nozzle_loads_only_for_the_twin_socket) {
  boot_homed(machine_of("tx50e"));
  carry(0, socket_of("A1", "S1"));
  EXPECT_EQ(nozzle_name(brave::nozzle_for_socket(socket_of("A1", "S2"))), "Nozzle2");
  EXPECT_EQ(nozzle_name(brave::nozzle_for_socket(socket_of("A1", "S4"))), "none");
  EXPECT_EQ(nozzle_name(brave::nozzle_for_socket(socket_of("A1", "S3"))), "none");
  // The partner's part may be bound for the twin of another site.
  EXPECT_TRUE(brave::twin_socket_rule_p(socket_of("B1", "S2"), nozzle(1)));
}

TEST_F(input_side_test, the_tx50ex_map_serves_under_m4_only_while_no_nozzle_is_loaded) {
  boot_homed(machine_of("tx50ex"));
  set_option("machine_io_model", "M4");
  EXPECT_EQ(nozzle_name(brave::nozzle_for_socket(socket_of("A1", "M3"))), "Nozzle1");
  EXPECT_EQ(nozzle_name(brave::nozzle_for_socket(socket_of("A1", "M6"))), "Nozzle2");
  // One loaded nozzle is enough to shut the map off: M6, served by Nozzle2 a moment ago, now gets
  // no nozzle. The general choice then skips nozzle 0 as loaded and M1 as bound, and arrives at
  // Nozzle2 for M2.
  carry(0, socket_of("A1", "M1"));
  EXPECT_EQ(nozzle_name(brave::nozzle_for_socket(socket_of("A1", "M6"))), "none");
  // The second pass decides then: the first free nozzle for the first open socket not bound.
  EXPECT_EQ(choice_of(brave::f_pick_from_input_1(site("A1"))), "Nozzle2 Tray M2");

  set_option("machine_io_model", "M8");
  EXPECT_EQ(nozzle_name(brave::nozzle_for_socket(socket_of("A1", "M2"))), "none");
}

// The option is changed after the boot, so the map in force asks for H1 while the site has no
// socket of that name. The lookup must stop with that name in its text. The helper raised_by gives
// the error as its code and text, or "accepted" when nothing was raised.
TEST_F(input_side_test, a_socket_name_the_enabled_map_lacks_is_a_clear_error) {
  boot_homed(machine_of("tx30", {}, {{"machine_io_model", "H4"}}));
  set_option("machine_io_model", "S4");
  EXPECT_EQ(raised_by([] { brave::f_pick_from_input_1(site("A1")); }), std::to_string(BE_GENERIC) + " socket H1 not found.");
}

TEST_F(input_side_test, a_model_without_map_takes_the_first_free_nozzle_for_the_first_open_socket) {
  boot_homed(machine_of("tx20"));
  fill(socket_of("A1", "M1"));
  const auto picks = brave::f_pick_from_input_1(site("A1"));
  EXPECT_EQ(choice_of(picks), "Nozzle1 Tray M2");
}

TEST_F(input_side_test, the_layout_rule_keeps_nozzles_off_the_sockets_they_cannot_reach) {
  boot_homed(machine_of("tx50a"));
  struct layout_case {
    const char* site;
    const char* socket;
    std::size_t nozzle;
    bool compliant;
  };
  // Nozzle indexes count from zero. In B1, S2 takes index 1 and refuses 0 and 2, and S1 refuses 3.
  // D1 S2 with index 0 and A2 S1 with index 3 pass, so the same kind of pairing can be allowed at
  // one site and refused at another.
  const layout_case cases[] = {
      {"B1", "S2", 0, false}, {"B1", "S2", 2, false}, {"B1", "S2", 1, true},
      {"D1", "S2", 0, true},  {"A2", "S1", 3, true},  {"B1", "S1", 3, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(brave::layout_compliant_p(socket_of(c.site, c.socket), nozzle(c.nozzle)), c.compliant)
        << c.site << " " << c.socket << " " << c.nozzle;
  // The first row of the table, B1 S2 with nozzle 0, was refused and passes now on the same
  // machine. The rule therefore follows the option as it stands at the call, not as it stood at
  // the boot.
  set_option("machine_io_model", "M8");
  EXPECT_TRUE(brave::layout_compliant_p(socket_of("B1", "S2"), nozzle(0)));
}

TEST_F(input_side_test, the_layout_rule_refusing_every_free_nozzle_leaves_the_first_free_one_while_none_is_loaded) {
  boot_homed(machine_of("tx50a"));
  // S1 of B1 is nozzle 0's by the map; with nozzle 0 off only 1 to 3 are free, and the rule refuses
  // 1 and 3 for S1 and S3, and 2 for S2 and S4... until the third pass.
  nozzle(0)->Use(false);
  nozzle(0)->Sync_Used();
  nozzle(2)->Use(false);
  nozzle(2)->Sync_Used();
  // Filling S2 and S4 leaves S1 and S3 open, and the two nozzles still in use, indexes 1 and 3,
  // are both refused for them. Only the last pass, which ignores the layout rule, can then answer,
  // with the first free nozzle and the first open socket.
  for (const char* name : {"S2", "S4"}) fill(socket_of("B1", name));
  EXPECT_EQ(choice_of(brave::f_pick_from_input_1(site("B1"))), "Nozzle2 Tray S1");
  // The last pass is reserved for a head without parts. With nozzle 3 loaded the choice stays
  // empty and one log line gives the reason, so the carried part can be placed before a pairing
  // against the layout is tried.
  carry(3, socket_of("C1", "S4"));
  EXPECT_EQ(choice_of(brave::f_pick_from_input_1(site("B1"))), "none");
  EXPECT_EQ(machine->log_count("f_count_active_nozzles() > 0"), 1u);
}

TEST_F(input_side_test, an_exhausted_tray_is_made_up_by_the_ancillary_tray_while_the_output_has_room) {
  boot_homed(machine_of("tx50a", {}, {{"use_ancillary_tray", "1"}}));
  ASSERT_TRUE(io_anctray());
  const auto tray = zu_tray();
  // Moving the pick position to the cell count leaves no cell to pick from, so what the tray gives
  // from here on can come just from the ancillary tray.
  tray->Set_Pick_Next(tray->CellCount());
  fill(socket_of("A1", "S1"));
  fill(socket_of("A1", "S2"));
  carry(0, socket_of("A1", "S3"));
  struct room_case {
    int unoccupied;
    std::string medium;
  };
  // Three parts are under way: two in sockets and one on nozzle 0. A further pick needs output
  // room for those three and for itself, so four unoccupied cells allow it and three do not.
  // Without this bound a finished part could find no cell to go to.
  const room_case cases[] = {{4, io_anctray()->ZioTag()}, {3, "none"}};
  for (const auto& c : cases) {
    tray->Set_Place_Next(tray->CellCount() - c.unoccupied);
    ASSERT_EQ(tray->Unoccupied(), c.unoccupied);
    const auto cell = brave::f_input_cell_for_nozzle(nozzle(1));
    EXPECT_EQ(cell ? cell->GetZio().lock()->ZioTag() : "none", c.medium) << c.unoccupied;
  }
}

// The expected inputs agree with the nozzle index modulo the number of used inputs: 3 mod 2 is 1,
// the second tape, and 2 mod 2 is 0, the first. With one tape left, 2 mod 1 is 0 and picks that
// one. With none left the step raises BE_NEXT, the code that ends the picking.
TEST_F(input_side_test, each_nozzle_takes_its_input_by_id_and_none_used_ends_the_picking) {
  boot_homed(machine_of("tx50a", {}, {}, "TapeIn-to-Tray"));
  ASSERT_EQ(io_sources().size(), 2u);
  EXPECT_EQ(brave::f_input_cell_for_nozzle(nozzle(3))->GetZio().lock()->ZioTag(), "TapeIn2");
  EXPECT_EQ(brave::f_input_cell_for_nozzle(nozzle(2))->GetZio().lock()->ZioTag(), "TapeIn1");
  io_sources().front()->Use(false);
  io_sources().front()->Sync_Used();
  EXPECT_EQ(brave::f_input_cell_for_nozzle(nozzle(2))->GetZio().lock()->ZioTag(), "TapeIn2");
  io_sources().back()->Use(false);
  io_sources().back()->Sync_Used();
  try {
    brave::f_input_cell_for_nozzle(nozzle(0));
    ADD_FAILURE() << "no used input was accepted";
  } catch (const botex& e) {
    EXPECT_EQ(botex_code(e), BE_NEXT);
    EXPECT_EQ(botex_info_of(e)["why"].asString(), "All inputs are disabled.");
  }
}

// ---- the pick list -----------------------------------------------------------------------------

TEST_F(input_side_test, a_pick_list_is_cut_to_the_quantity_left) {
  // Of the quantity 3, one part is in a socket and one on nozzle 0, which leaves room for one. The
  // list of four is therefore cut to a single entry. The extra verification has to be off for
  // this, because with it the cut is an error, as the next test shows.
  boot_homed(machine_of("tx50a", {{"automatic_use_extra_logic_verification", "false"}}), 3);
  fill(socket_of("A1", "S1"));
  carry(0, socket_of("A1", "S2"));
  const auto cell = zu_tray()->Pick_Current();
  const nozzle_slot_list four = {entry(1, cell, socket_of("A1", "S3")), entry(2, cell, socket_of("A1", "S4")),
                                 entry(3, cell, socket_of("B1", "S1")), entry(3, cell, socket_of("B1", "S2"))};
  EXPECT_EQ(brave::f_trim_picks_to_quantity(four).size(), 1u);
  EXPECT_TRUE(brave::f_trim_picks_to_quantity({}).empty());
}

// The counts are nearly those of the test before: three wanted, two under way, so one of the two
// entries is too many. No config entry is given, so the extra verification keeps the setting of
// the simulated machine, under which the surplus is raised and not trimmed.
TEST_F(input_side_test, a_cut_under_extra_verification_is_a_logic_error) {
  boot_homed(machine_of("tx50a"), 3);
  fill(socket_of("A1", "S1"));
  carry(0, socket_of("A1", "S2"));
  const auto cell = zu_tray()->Pick_Current();
  const nozzle_slot_list two = {entry(1, cell, socket_of("A1", "S3")), entry(2, cell, socket_of("A1", "S4"))};
  EXPECT_EQ(raised_by([&two] { brave::f_trim_picks_to_quantity(two); }), std::to_string(BE_GENERIC) + " LOGIC ERROR.1");
}

// A1 has four sockets. Two are filled and one is claimed by the part on nozzle 0, so one is left:
// two entries raise the error, and one entry comes back unchanged.
TEST_F(input_side_test, more_entries_than_unclaimed_room_in_the_site_is_a_logic_error) {
  boot_homed(machine_of("tx50a"));
  fill(socket_of("A1", "S1"));
  fill(socket_of("A1", "S2"));
  carry(0, socket_of("A1", "S3"));
  const auto cell = zu_tray()->Pick_Current();
  const nozzle_slot_list two = {entry(1, cell, socket_of("A1", "S4")), entry(2, cell, socket_of("A1", "S4"))};
  EXPECT_EQ(raised_by([&two] { brave::f_check_picks_fit_device(two); }), std::to_string(BE_GENERIC) + " LOGIC ERROR.2");
  EXPECT_EQ(brave::f_check_picks_fit_device({two.front()}).size(), 1u);
}

TEST_F(input_side_test, an_empty_pick_list_ends_the_picking_or_is_a_logic_error) {
  struct empty_case {
    const char* verification;
    BOT_ERROR code;
    const char* member;
    const char* text;
  };
  // The same empty list has two meanings. Without the verification it is an ordinary end of the
  // picking, BE_NEXT with its text under "why". With it, the caller should not have come this far,
  // and a BE_GENERIC error carries its text under "info".
  const empty_case cases[] = {
      {"false", BE_NEXT, "why", "ncs.size() == 0"},
      {"true", BE_GENERIC, "info", "LOGIC ERROR.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verification);
    boot_homed(machine_of("tx50a", {{"automatic_use_extra_logic_verification", c.verification}}));
    try {
      brave::f_action_pick_from_input({});
      ADD_FAILURE() << "an empty list was picked";
    } catch (const botex& e) {
      EXPECT_EQ(botex_code(e), c.code);
      EXPECT_EQ(botex_info_of(e)[c.member].asString(), c.text);
    }
  }
}

// The loaded nozzles already claim every free valid socket: a pick asked for then is a fault of the
// cycle's own counting, which the extra verification reports instead of refusing it quietly.
TEST_F(input_side_test, a_pick_while_the_loaded_nozzles_fill_the_free_sockets_is_a_logic_error_under_verification) {
  const struct {
    const char* verification;
    int free_sockets;  // in A1, for the two loaded nozzles
    std::string raised;
    bool pickable;
  } cases[] = {
      {"false", 3, "accepted", true},
      {"true", 3, "accepted", true},
      {"false", 2, "accepted", false},
      {"true", 2, std::to_string(BE_GENERIC) + " LOGIC ERROR.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.verification) + ", " + std::to_string(c.free_sockets) + " free");
    boot_homed(machine_of("tx50a", {{"automatic_use_extra_logic_verification", c.verification}}));
    // Fills every socket of the other sites and the first 4 - free_sockets ones of A1. With 3 free
    // that is S1, so S2 stays open beside the claimed S3 and S4 and a pick is possible. With 2
    // free S1 and S2 are filled, and the two carried parts claim the rest.
    for (const auto& [name, device] : zu_devices())
      for (const auto& [slot_name, slot] : device->GetSlotMap())
        if (name != "A1" || slot_name <= "S" + std::to_string(4 - c.free_sockets)) fill(socket_of(name, slot_name));
    carry(0, socket_of("A1", "S3"));
    carry(1, socket_of("A1", "S4"));
    // Starts as false because a call that raises leaves it untouched. That is what the last row of
    // the table expects beside its error.
    bool pickable = false;
    EXPECT_EQ(raised_by([&pickable] { pickable = brave::can_we_pick_any_ic_to(site("A1")); }), c.raised);
    EXPECT_EQ(pickable, c.pickable);
  }
}

TEST_F(input_side_test, the_pairing_keeps_the_entries_within_the_tolerances_of_the_first) {
  boot_homed(machine_of("tx50a"));
  const auto tray = zu_tray();
  std::vector<std::shared_ptr<CSlot>> cells;
  for (const auto& [name, slot] : tray->GetSlotMap()) {
    if (cells.size() == 3) break;
    cells.push_back(slot);
  }
  ASSERT_EQ(cells.size(), 3u);
  // With zero offsets the head point of an entry equals the position of its cell, so the distances
  // between the entries can be read straight from the x values below: 0.1 from the first for the
  // second cell and 0.3 for the third.
  for (std::size_t i = 0; i < 3; ++i) nozzle(i)->SetOffset({0, 0, 0});
  const double xs[] = {10.0, 10.1, 10.3};
  for (std::size_t i = 0; i < 3; ++i) place_at(*cells[i], xs[i], 50.0);
  const nozzle_slot_list three = {entry(0, cells[0], nullptr), entry(1, cells[1], nullptr), entry(2, cells[2], nullptr)};
  const auto paired = brave::f_pair_nozzles_with_cells(three);
  ASSERT_EQ(paired.size(), 2u);
  EXPECT_EQ(paired[1].nozzle, nozzle(1));
  // A tolerance of zero gives an empty list for several entries, not a list cut down to the first.
  // A list of one entry passes unchanged even then, since there is nothing to compare it with.
  set_option("multipick_in_tolerance_x", "0");
  EXPECT_TRUE(brave::f_pair_nozzles_with_cells(three).empty());
  EXPECT_EQ(brave::f_pair_nozzles_with_cells({three.front()}).size(), 1u);
}

TEST_F(input_side_test, the_simulated_card_never_tests_an_idle_nozzles_vacuum) {
  boot_homed(machine_of("tx50a", {{"nozzle_vacuum_test", "true"}}));
  EXPECT_EQ(brave::f_vacuum_test_nozzle({900, 900, 0}), nullptr);
}

// The first cells of the tray, each moved so that the head point of its nozzle is that of the first.
std::vector<std::shared_ptr<CSlot>> cells_under_one_head_point(std::size_t count) {
  std::vector<std::shared_ptr<CSlot>> cells;
  for (const auto& [name, slot] : zu_tray()->GetSlotMap()) {
    if (cells.size() == count) break;
    cells.push_back(slot);
  }
  // The head point for a cell is the cell's position minus the offset of its nozzle. Setting the
  // points of cell i and cell 0 equal gives the sums below: with cell 0 at 100, a first offset of
  // 0 and an offset of 30, cell i goes to 130. The cells moved are those of the live tray, and the
  // first one stays put.
  const auto& first_offset = zu_nozzles().at(0)->GetOffset();
  for (std::size_t i = 1; i < cells.size(); ++i) {
    const auto& offset = zu_nozzles().at(i)->GetOffset();
    cells[i]->x = cells[0]->x - first_offset.x + offset.x;
    cells[i]->y = cells[0]->y - first_offset.y + offset.y;
  }
  return cells;
}

std::size_t marks_named(const std::string& label) {
  std::size_t count = 0;
  for (const auto& mark : brave::checkpoints)
    if (mark.label == label) ++count;
  return count;
}

TEST_F(input_side_test, a_multi_pick_takes_every_entry_under_the_first_head_point_in_one_stroke) {
  boot_homed(machine_of("tx50a"));
  const auto cells = cells_under_one_head_point(4);
  ASSERT_EQ(cells.size(), 4u);
  // The fourth cell lies a millimetre off: it stays in the tray for a later stroke.
  cells[3]->x += 1.0;
  for (int id = 0; id < 4; ++id) script_air(id, {true});
  // Has to be on before the stroke, so that its marks are collected. Their number is what shows
  // one movement for several parts: three single picks would leave the same parts on the nozzles
  // but more marks.
  brave::use_checkpoint = true;
  const char* sockets[] = {"S1", "S2", "S3", "S4"};
  nozzle_slot_list picks;
  for (std::size_t i = 0; i < 4; ++i) picks.push_back(entry(i, cells[i], socket_of("A1", sockets[i])));
  // The result 0 means that no pick failed. The fourth entry, left out because its cell lies
  // outside the tolerance, is not counted as a failure, and its nozzle stays empty.
  EXPECT_EQ(brave::f_action_pick_from_input(picks), 0);
  EXPECT_EQ(marks_named("input_nozzleto_slot+"), 1u);
  EXPECT_EQ(marks_named("input_pickfrom_slot+"), 1u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto part = nozzle(i)->GetPayload();
    ASSERT_TRUE(part);
    EXPECT_EQ(part->get_in_cell(), cells[i]->node_name());
    EXPECT_EQ(part->get_dest_socket(), socket_of("A1", sockets[i])->node_name());
    EXPECT_EQ(part->get_nozzle_in_nid(), static_cast<int>(i));
    EXPECT_FALSE(cells[i]->GetPayload());
  }
  EXPECT_FALSE(nozzle(3)->GetPayload());
}

TEST_F(input_side_test, the_multi_pick_road_hands_even_an_empty_choice_to_the_stroke) {
  struct road_case {
    const char* multipick_in;
    bool multi;
  };
  for (const road_case c : {road_case{"2", true}, road_case{"1", false}}) {
    SCOPED_TRACE(c.multipick_in);
    boot_homed(machine_of("tx50a", {{"automatic_use_extra_logic_verification", "false"}},
                          {{"automatic_multipick_in", c.multipick_in}}, "TapeIn-to-Tray"));
    ASSERT_EQ(f_used_inputs().size(), 2u);
    // B1's open S1 and S3 are the loaded nozzles 0 and 2's by the map, and the layout rule keeps the
    // free nozzles 1 and 3 off them: the choice is empty while two nozzles are free.
    for (const char* name : {"S2", "S4"}) fill(socket_of("B1", name));
    carry(0, socket_of("C1", "S1"));
    carry(2, socket_of("C1", "S3"));
    ASSERT_TRUE(brave::can_we_multipick_to(site("B1")));
    std::string ended = "accepted";
    try {
      brave::f_in_from_input_with_device(site("B1"));
    } catch (const botex& e) {
      ended = std::to_string(botex_code(e)) + " " + botex_info_of(e)["why"].asString();
    }
    // Both roads meet the same empty choice. On the multi-pick road it reaches the stroke, whose
    // check of the list raises BE_NEXT. On the single road it is caught earlier, noted in the log,
    // and the call returns without an error.
    EXPECT_EQ(ended, c.multi ? std::to_string(BE_NEXT) + " ncs.size() == 0" : "accepted");
    EXPECT_EQ(machine->log_count("f_count_active_nozzles() > 0 and ncs.size() == 0"), c.multi ? 0u : 1u);
  }
}

// The program sees a real card while the motion entries stay bound to the simulated one, whose
// inputs then carry the air sensors: the vacuum test runs only off the simulated card. The simulated
// cylinder sensors do not follow the cylinders, so the stroke after the test stops at its first
// check of them, which shows that the test let the picking go on.
class vacuum_test_on_a_card : public input_side_test {
protected:
  void SetUp() override {
    input_side_test::SetUp();
    // The time of the last vacuum test lives for the process: a test that finds it taken cannot see
    // a test again for 600 s.
    if (vacuum_time_taken) GTEST_SKIP() << "the vacuum test's time was taken earlier in this process";
    // The flag is shared by the tests of this class, so the first to run in a process takes the
    // one vacuum test and a later one is skipped there. To see both run, each needs a process of
    // its own. A skip in SetUp keeps the test body from running, while TearDown still runs.
    vacuum_time_taken = true;
    boot_homed(machine_of("tx50a", {{"nozzle_vacuum_test", "true"}}));
    // The order matters: the machine is booted and homed on the simulated card first, and the
    // program is told of a real card only afterwards. The variable takes effect through conf_init,
    // which reads the configuration anew.
    set_env("comizoa_mounted", "card");
    conf_init();
  }
  void TearDown() override {
    // The simulated card is restored before the base class shuts the machine down, so that the
    // shutdown and the tests that follow see the same card as at the boot.
    set_env("comizoa_mounted", "fake");
    conf_init();
    input_side_test::TearDown();
  }

  static void air_of(int nozzle_id, bool held) {
    // Sets the input channel of the sensor directly, since the program reads the sensors through
    // the card's inputs here. The table is ordered by nozzle index, and the index has to be 0 to
    // 3.
    const long channels[] = {conf_nozzle1_air_sensor_i(), conf_nozzle2_air_sensor_i(), conf_nozzle3_air_sensor_i(),
                             conf_nozzle4_air_sensor_i()};
    comizoa_sim::control().set_input(channels[nozzle_id], held ? 1 : 0);
  }

  // A pick for the second nozzle from a tray cell far from the head, the first nozzle idle.
  static nozzle_slot_list far_pick() {
    // The distance is checked because the vacuum test is left out near the cell: at 100 or less,
    // the tests below would find no vacuum test at all and would say nothing about it.
    const auto cell = zu_tray()->Pick_Current();
    const zu_point_t head = zu_head_point();
    EXPECT_GT(std::hypot(head.x - cell->x, head.y - cell->y), 100.0);
    return {entry(1, cell, socket_of("A1", "S2"))};
  }

  static std::string stroke_after_test() {
    const auto picks = far_pick();
    return raised_by([&picks] { brave::f_action_pick_from_input(picks); });
  }

  // The message counts nozzles from one, so "nozzle 2" is index 1, the one far_pick chooses. The
  // text of the vacuum test uses the index from zero, which is why its "(0)" means the first
  // nozzle.
  static inline const std::string cylinder_check = std::to_string(BE_GENERIC) + " Abnormal sensor error at nozzle 2 ";
  static inline bool vacuum_time_taken = false;
};

// The idle nozzle's sensor reports vacuum although the nozzle carries no part. The finding goes
// into pass_errors and is not raised, so the stroke continues up to the cylinder check, and the
// suction that the test needed is switched off again.
TEST_F(vacuum_test_on_a_card, an_idle_nozzle_holding_vacuum_is_reported_after_the_pick) {
  air_of(0, true);
  air_of(1, true);
  EXPECT_EQ(stroke_after_test(), cylinder_check);
  ASSERT_EQ(brave::pass_errors.size(), 1u);
  EXPECT_EQ(brave::pass_errors.front(),
            "Abnormal vacuum status on Nozzle (0);\n This error was thrown by vacuum test on idle nozzle.");
  EXPECT_FALSE(nozzle(0)->IsSucking());
  EXPECT_EQ(machine->log_count("doing vacuum test"), 1u);
}

TEST_F(vacuum_test_on_a_card, a_test_is_made_only_far_from_the_cell_and_once_in_600_seconds) {
  const zu_point_t head = zu_head_point();
  // Exactly 100.0 away is not yet far enough, so no test is made. The call must not use up the 600
  // s interval either, because the stroke below still gets its test.
  EXPECT_EQ(brave::f_vacuum_test_nozzle({head.x + 100.0, head.y, 0}), nullptr);
  air_of(0, false);
  air_of(1, true);
  EXPECT_EQ(stroke_after_test(), cylinder_check);
  EXPECT_TRUE(brave::pass_errors.empty());
  EXPECT_EQ(machine->log_count("doing vacuum test"), 1u);
  EXPECT_FALSE(nozzle(0)->IsSucking());
  // The point lies about 707 from where the head stood at the start, so distance no longer stands
  // in the way. The null answer comes from the interval, and the log count above shows that one
  // test was made.
  EXPECT_EQ(brave::f_vacuum_test_nozzle({head.x + 500.0, head.y + 500.0, 0}), nullptr);
}

// ---- the stroke --------------------------------------------------------------------------------

TEST_F(input_side_test, a_cell_keeps_its_unfinished_parcel_and_a_finished_one_is_replaced) {
  boot_homed(machine_of("tx50a"));
  const auto cell = zu_tray()->Pick_Current();
  const std::int64_t kept = CParcel().id();
  // The cell holds an unfinished parcel, so the stroke moves that record to the nozzle and adds
  // destination, source cell and nozzle to it. Creating a new one instead would leave the old
  // record without its part.
  cell->Load(kept);
  brave::f_input_real_pick_from_input({entry(0, cell, socket_of("A1", "S1"))});
  EXPECT_EQ(machine->log_count("Using last parcel: " + std::to_string(kept)), 1u);
  const auto part = nozzle(0)->GetPayload();
  ASSERT_TRUE(part);
  EXPECT_EQ(part->id(), kept);
  EXPECT_EQ(part->get_dest_socket(), socket_of("A1", "S1")->node_name());
  EXPECT_EQ(part->get_in_cell(), cell->node_name());
  EXPECT_EQ(part->get_nozzle_in_nid(), 0);

  const auto next = zu_tray()->Pick_Current();
  CParcel finished;
  // Status 0 marks the parcel as finished, so it cannot stand for the raw part lying in the cell.
  // The stroke notes it in the log and puts a new parcel with status -1 in its place. For a
  // nozzle, a record found there is an error instead, as a later test shows.
  finished.set_status_code(0);
  next->Load(finished.id());
  brave::f_input_real_pick_from_input({entry(1, next, socket_of("A1", "S2"))});
  EXPECT_EQ(machine->log_count("Found payload inside:"), 1u);
  EXPECT_NE(nozzle(1)->GetPayload()->id(), finished.id());
  EXPECT_EQ(nozzle(1)->GetPayload()->status_code(), -1);
}

TEST_F(input_side_test, a_tray_nozzle_coming_up_empty_ends_the_stroke_with_the_cell_keeping_its_parcel) {
  boot_homed(machine_of("tx50a"));
  script_air(0, {false});
  const auto cell = zu_tray()->Pick_Current();
  try {
    brave::f_input_real_pick_from_input({entry(0, cell, socket_of("A1", "S1"))});
    ADD_FAILURE() << "the failed pick was let go";
  } catch (const botex& e) {
    EXPECT_EQ(botex_code(e), BE_SENSOR);
    // The whole object is compared, so a further member in the error would fail the test too. The
    // nozzle appears as an index from zero.
    EXPECT_EQ(botex_info_of(e),
              string_to_json(R"({"io": "Tray", "nozzle": 0, "slot": ")" + cell->GetSlotName() + R"("})"));
  }
  // The parcel stays with the cell and does not go to the nozzle, so a repeated pick from this
  // cell can take up the same record.
  EXPECT_TRUE(cell->GetPayload());
  EXPECT_FALSE(nozzle(0)->GetPayload());
}

TEST_F(input_side_test, every_failed_tube_cell_is_blocked_and_let_go) {
  boot_homed(machine_of("tx50a", {{"tubein_blocked_time", "600000"}}, {{"io_tubein_cell_number", "2"}},
                        "TubeIn-to-Tray"));
  script_air(0, {false});
  script_air(1, {false});
  const auto tube = zu_tubein();
  const auto first = tube->GetSlotMap().at("Cell1");
  const auto second = tube->GetSlotMap().at("Cell2");
  for (const auto& cell : {first, second}) place_at(*cell, 100, 100);
  // Unlike the tray, a tube does not raise on an empty nozzle. The failed cells are blocked and
  // counted, and the second entry is handled although the first has failed already. The answer 2
  // is the number of failures, and no nozzle keeps a record.
  const std::int64_t failed = brave::f_input_real_pick_from_input(
      {entry(0, first, socket_of("A1", "S1")), entry(1, second, socket_of("A1", "S2"))});
  EXPECT_EQ(failed, 2);
  EXPECT_TRUE(tube->time_since_blocked("Cell1"));
  EXPECT_TRUE(tube->time_since_blocked("Cell2"));
  EXPECT_EQ(f_count_active_nozzles(), 0);
}

TEST_F(input_side_test, the_in_cell_check_lights_each_cell_with_flash_and_brings_the_nozzle_back_over_its_cell) {
  boot_homed(machine_of("tx50a", {{"automatic_in_cell_id_visual_check", "true"}, {"automatic_lighting", "flash"}}));
  const auto tray = zu_tray();
  const auto first = tray->Pick_Current();
  std::shared_ptr<CSlot> second;
  for (const auto& [name, slot] : tray->GetSlotMap())
    if (slot != first && !second) second = slot;
  place_at(*first, 120, 80);
  place_at(*second, 150, 80);
  // The last argument is the value the identity check judges, and here a low one is good: 0.05 and
  // 0.1 pass, while 0.2 in the next test is refused although the service reports a true result
  // there too.
  machine->vision_service().script_result(true, 0, 0, 0, 0.05);
  machine->vision_service().script_result(true, 0, 0, 0, 0.1);
  const auto camera = zu_carried_camera();
  // Recording runs just around the stroke, so that light switching during the boot does not enter
  // the counts. Two switches on and two off then mean one flash for each of the two cells.
  comizoa_sim::control().record_calls(true);
  brave::f_input_real_pick_from_input({entry(0, first, socket_of("A1", "S1")), entry(1, second, socket_of("A1", "S2"))});
  comizoa_sim::control().record_calls(false);
  EXPECT_EQ(machine->vision_service().jobs().size(), 2u);
  const std::string light = "cmmDoPutOne(" + std::to_string(conf_carried_camera_light_o()) + ", ";
  const auto calls = comizoa_sim::control().take_calls();
  EXPECT_EQ(calls_starting(calls, light + "1)").size(), 2u);
  EXPECT_EQ(calls_starting(calls, light + "0)").size(), 2u);
  EXPECT_FALSE(camera->IsLightOn());
  // The stroke was made with nozzle 0 over the first cell, not the camera over the last one.
  const zu_point_t head = zu_head_point();
  const zu_point_t offset(nozzle(0)->GetOffset().x, nozzle(0)->GetOffset().y, 0);
  EXPECT_NEAR(head.x, 120 - offset.x, 0.01);
  EXPECT_NEAR(head.y, 80 - offset.y, 0.01);
  EXPECT_EQ(f_count_active_nozzles(), 2);
}

TEST_F(input_side_test, a_cell_whose_part_fails_the_identity_check_is_not_picked) {
  boot_homed(machine_of("tx50a", {{"automatic_in_cell_id_visual_check", "true"}}));
  const auto cell = zu_tray()->Pick_Current();
  machine->vision_service().script_result(true, 0, 0, 0, 0.2);
  EXPECT_EQ(raised_by([&] { brave::f_input_real_pick_from_input({entry(0, cell, socket_of("A1", "S1"))}); }),
            std::to_string(BE_GENERIC) + " in cell visual check error at cell(" + cell->GetSlotName() + ")");
  // The test put no record into the cell, so the stroke had created the parcel before the check
  // was made. After the refusal it remains in the cell, and the nozzle stays empty.
  EXPECT_TRUE(cell->GetPayload());
  EXPECT_EQ(f_count_active_nozzles(), 0);
}

TEST_F(input_side_test, the_package_conversion_picks_with_its_nozzle_over_the_cell_after_the_in_cell_check) {
  boot_homed(machine_of("tx50a", {{"packconv_in_cell_id_visual_check", "true"}}));
  const auto cell = zu_tray()->Pick_Current();
  place_at(*cell, 140, 90);
  // The entry has no socket, because this pick fills none. The head position at the end must
  // contain the offset of nozzle 2: had the head stayed where the camera looked at the cell, the
  // nozzle would go down beside the part.
  const smoking::pick_list picks = {{nozzle(2), cell, nullptr}};
  smoking::f_pick_cells(picks, {true, smoking::judge_as_taken_and_turned});
  const zu_point_t head = zu_head_point();
  EXPECT_NEAR(head.x, 140 - nozzle(2)->GetOffset().x, 0.01);
  EXPECT_NEAR(head.y, 90 - nozzle(2)->GetOffset().y, 0.01);
  EXPECT_TRUE(nozzle(2)->GetPayload());
}

// A record on the nozzle means it may still hold a part, so the stroke refuses and leaves that
// record alone. Overwriting it would lose the trail of the carried part.
TEST_F(input_side_test, a_nozzle_that_holds_a_record_refuses_the_stroke) {
  boot_homed(machine_of("tx50a"));
  const auto held = carry(0, socket_of("A1", "S1"));
  const auto cell = zu_tray()->Pick_Current();
  EXPECT_EQ(raised_by([&] { brave::f_input_real_pick_from_input({entry(0, cell, socket_of("A1", "S2"))}); }),
            std::to_string(BE_GENERIC) + " Found payload inside:Nozzle1:" + std::to_string(held->id()));
  EXPECT_EQ(nozzle(0)->GetPayload()->id(), held->id());
}

// ---- the footprints ----------------------------------------------------------------------------

TEST_F(input_side_test, one_footprint_job_per_loaded_nozzle_becomes_a_correction_in_millimetres) {
  boot_homed(machine_of("tx50a"));
  carry(0, socket_of("A1", "S1"));
  carry(2, socket_of("A1", "S3"));
  // The answers are used in the order of the jobs, which follows the nozzles: the first goes to
  // nozzle 0 and the second to nozzle 2. The jobs are then looked up by nozzle index, not by their
  // position in the queue.
  machine->vision_service().script_result(true, 10, -4, 1.5, 0.9);
  machine->vision_service().script_result(false, 0, 0, 0, 0.1);
  brave::f_do_vision_check();
  EXPECT_EQ(brave::footprint_jobs.size(), 2u);
  // The offset in the answer is in image units, and the scale of the footprint camera turns it
  // into millimetres with the sign reversed: 10 and -4 become -10 * sx and 4 * sy. The angle is
  // taken over as it is.
  const auto [sx, sy] = visiton_footprint()->get_scale();
  const auto passed = brave::f_vision_correction(0);
  EXPECT_TRUE(passed.pass);
  EXPECT_NEAR(passed.offset.x, -10 * sx, 1e-9);
  EXPECT_NEAR(passed.offset.y, 4 * sy, 1e-9);
  EXPECT_DOUBLE_EQ(passed.angle, 1.5);
  EXPECT_FALSE(brave::f_vision_correction(2).pass);
  // A nozzle without a job (a pending placement) is corrected by nothing.
  EXPECT_TRUE(brave::f_vision_correction(1).pass);
  EXPECT_EQ(machine->vision_service().jobs().size(), 2u);

  // The part goes down at the socket moved by the correction, turned to the answer's angle.
  const auto s1 = socket_of("A1", "S1");
  brave::f_place_to_device_socket(site("A1"), nozzle(0), s1);
  const zu_point_t head = zu_head_point();
  EXPECT_NEAR(head.x, s1->x + passed.offset.x - nozzle(0)->GetOffset().x, 0.01);
  EXPECT_NEAR(head.y, s1->y + passed.offset.y - nozzle(0)->GetOffset().y, 0.01);
  EXPECT_NEAR(nozzle(0)->GetAngle(), 1.5, 0.01);
  EXPECT_TRUE(s1->GetPayload());
  // The failed one is not placed: its socket stays empty.
  brave::f_place_to_device_socket(site("A1"), nozzle(2), socket_of("A1", "S3"));
  EXPECT_FALSE(socket_of("A1", "S3")->GetPayload());
}

TEST_F(input_side_test, failed_footprints_in_a_row_end_the_run_at_max_vj_ng) {
  boot_homed(machine_of("tx50a", {{"max_vj_ng", "3"}}));
  vision_job failed;
  vision_job passed;
  passed.r = true;
  // Two failures and one pass bring the count back to zero, so the limit of 3 is reached only by
  // the third failure after that pass. A default vision_job counts as failed. The count is zero
  // again after the error, so the next run does not start at its limit.
  brave::f_check_continuous_vj_ng(failed);
  brave::f_check_continuous_vj_ng(failed);
  brave::f_check_continuous_vj_ng(passed);
  EXPECT_EQ(brave::vj_ng_in_row, 0);
  brave::f_check_continuous_vj_ng(failed);
  brave::f_check_continuous_vj_ng(failed);
  try {
    brave::f_check_continuous_vj_ng(failed);
    ADD_FAILURE() << "the third failure in a row passed";
  } catch (const botex& e) {
    EXPECT_EQ(botex_code(e), BE_VISION);
    EXPECT_EQ(botex_info_of(e)["info"].asString(), "Continious VJ NGs.");
  }
  EXPECT_EQ(brave::vj_ng_in_row, 0);
}

// A passed job is tried as well as a failed one, because a bare comparison of the count with a
// limit of zero would hold at once, even right after a pass.
TEST_F(input_side_test, a_max_vj_ng_of_zero_switches_the_limit_off) {
  boot_homed(machine_of("tx50a", {{"max_vj_ng", "0"}}));
  vision_job passed;
  passed.r = true;
  EXPECT_EQ(raised_by([&] { brave::f_check_continuous_vj_ng(passed); }), "accepted");
  EXPECT_EQ(raised_by([&] { brave::f_check_continuous_vj_ng(vision_job{}); }), "accepted");
}

TEST_F(input_side_test, mode_1_without_an_extra_offset_passes_the_job_as_it_is) {
  boot_homed(machine_of("tx50a", {}, {{"automatic_vision_mode", "1"}}));
  carry(0, socket_of("A1", "S1"));
  carry(1, socket_of("A1", "S2"));
  machine->vision_service().script_result(true, 0, 0, 2.0, 0.9);
  machine->vision_service().script_result(true, 0, 0, 2.0, 0.9);
  // The extra offsets are kept by nozzle index. Nozzle 1 has one, so its zero vision offset
  // becomes 0.5 in x and its angle 2.0 + 1.0 = 3.0. Nozzle 0 has none and keeps the 2.0 of its
  // job, still as a pass.
  brave::footprint_extra_offsets[1] = {0.5, 0.25, 1.0, true};
  brave::f_do_vision_check();
  const auto plain = brave::f_vision_correction(0);
  EXPECT_TRUE(plain.pass);
  EXPECT_DOUBLE_EQ(plain.angle, 2.0);
  const auto extra = brave::f_vision_correction(1);
  EXPECT_TRUE(extra.pass);
  EXPECT_DOUBLE_EQ(extra.offset.x, 0.5);
  EXPECT_DOUBLE_EQ(extra.angle, 3.0);
}

TEST_F(input_side_test, a_job_the_service_did_not_answer_ends_the_placing_with_its_text) {
  boot_homed(machine_of("tx50a"));
  carry(0, socket_of("A1", "S1"));
  machine->vision_service().script("status=500&body=down");
  // Sending the jobs does not raise, even though the service answers with status 500. The error
  // comes up when the correction for the nozzle is asked for, and that is the moment before a part
  // would be placed.
  brave::f_do_vision_check();
  const std::string raised = raised_by([] { brave::f_vision_correction(0); });
  EXPECT_EQ(raised.rfind(std::to_string(BE_GENERIC) + " ", 0), 0u) << raised;
  EXPECT_GT(raised.size(), 2u);
}

// Other jobs finishing wake the waiter; its 10 s stay one deadline from the call.
TEST_F(input_side_test, the_wait_for_a_footprint_is_one_deadline_of_ten_seconds) {
  struct wait_case {
    int jobs_before;
    bool in_time;
  };
  // The jobs run one after another at 3 s each, and the wait is for the last. With 2 before it the
  // answer comes after about 9 s, within the limit. With 3 before it that would be 12 s, and the
  // wait gives up at 10 s. If each finished job restarted the clock, the second case would pass.
  const wait_case cases[] = {{2, true}, {3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jobs_before);
    boot_homed(machine_of("tx50a"));
    for (int i = 0; i <= c.jobs_before; ++i) {
      carry(static_cast<std::size_t>(i), nullptr);
      machine->vision_service().script("delay_ms=3000&body=" +
                                       std::string(R"({"result":true,"offset":{"x":0,"y":0},"angle":0,"quality":1})"));
    }
    brave::f_do_vision_check();
    const std::string raised = raised_by([&c] { brave::f_vision_result(c.jobs_before); });
    EXPECT_EQ(raised, c.in_time ? "accepted"
                                : std::to_string(BE_VISION) + " Vision job " + std::to_string(c.jobs_before) +
                                      " not ready, after 10 seconds.");
    // After the timeout the last job is still running. It is waited for here, so that it does not
    // reach into the next boot or the teardown.
    zu_procqueue()->wait_processed(brave::footprint_jobs[c.jobs_before], std::chrono::seconds(10));
  }
}

// ---- the placing -------------------------------------------------------------------------------

TEST_F(input_side_test, a_part_goes_into_its_socket_with_its_record) {
  boot_homed(machine_of("tx50a"));
  const auto socket = socket_of("A1", "S2");
  const auto part = carry(1, socket);
  // Declared before the connection, so the slot is disconnected before the vector it writes to is
  // destroyed.
  std::vector<int> codes;
  const boost::signals2::scoped_connection signals(
      site("A1")->sig.connect([&codes](const sig_s<ZIO_SIG>& record) { codes.push_back(static_cast<int>(record.code)); }));
  brave::f_in_to_devices();
  ASSERT_TRUE(socket->GetPayload());
  EXPECT_EQ(socket->GetPayload()->id(), part->id());
  EXPECT_FALSE(nozzle(1)->GetPayload());
  EXPECT_EQ(part->info().socket, socket->node_name());
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 9), 2);
}

TEST_F(input_side_test, a_site_whose_preparation_or_empty_check_fails_refuses_the_part) {
  boot_homed(machine_of("tx50a", {}, {{"automatic_vision_empty_check", "1"}}));
  const auto a1 = site("A1");
  carry(0, socket_of("A1", "S1"));
  // An empty note means the socket was found ready, and a text is the reason it was not. The check
  // covers the whole site: the part is bound for S1, which passes, and is still refused because of
  // S3.
  a1->set_vision_readystatus("S1", "");
  a1->set_vision_readystatus("S2", "");
  a1->set_vision_readystatus("S3", "dirty");
  a1->set_vision_readystatus("S4", "");
  try {
    brave::f_in_to_devices();
    ADD_FAILURE() << "the placing went on";
  } catch (const botex& e) {
    EXPECT_EQ(botex_code(e), BE_DEVICE);
    EXPECT_EQ(botex_info_of(e)["device"].asString(), a1->ZioTag());
    EXPECT_EQ(botex_info_of(e)["info"].asString(),
              "We failed to do empty socket check: S1:[pass]S2:[pass]S3:[fail: [dirty]]; S4:[pass]");
  }
  EXPECT_TRUE(nozzle(0)->GetPayload());
  // The notes were taken: the next placement sees none.
  brave::f_in_to_devices();
  EXPECT_TRUE(socket_of("A1", "S1")->GetPayload());
}

TEST_F(input_side_test, a_failed_ready_pass_refuses_the_part_with_the_sockets_readiness) {
  boot_homed(machine_of("tx50a"));
  const auto a1 = site("A1");
  // The values stand for S1 to S4 in order, so S2 is the one that fails. The part is bound for S1,
  // which is ready, yet the site as a whole refuses it, and the error lists the state of each
  // socket.
  machine->device_server().control("site?name=A1&ready=1,0,1,1");
  a1->Ready();
  carry(0, socket_of("A1", "S1"));
  try {
    brave::f_in_to_devices();
    ADD_FAILURE() << "the placing went on";
  } catch (const botex& e) {
    EXPECT_EQ(botex_code(e), BE_DEVICE);
    EXPECT_EQ(botex_info_of(e)["info"].asString(),
              "We failed to do empty socket check: S1:[pass]; S2:[fail]; S3:[pass]; S4:[pass]; ");
  }
  EXPECT_TRUE(nozzle(0)->GetPayload());
}

TEST_F(input_side_test, a_site_whose_worker_outlasts_its_time_limit_refuses_the_part) {
  // The ready pass is given half a second, the server answers after three.
  boot_homed(machine_of("tx50a", {{"device_pincheck_timeout", "500"}}));
  machine->device_server().control("answer?to=ready&delay_ms=3000");
  site("A1")->Ready();
  carry(0, socket_of("A1", "S1"));
  try {
    brave::f_in_to_devices();
    ADD_FAILURE() << "the placing went on";
  } catch (const botex& e) {
    EXPECT_EQ(botex_code(e), BE_DEVICE);
    EXPECT_EQ(botex_info_of(e)["device"].asString(), site("A1")->ZioTag());
    EXPECT_EQ(botex_info_of(e)["info"].asString(), "Timedout while doing empty socket check");
  }
  EXPECT_TRUE(nozzle(0)->GetPayload());
  EXPECT_FALSE(socket_of("A1", "S1")->GetPayload());
}

TEST_F(input_side_test, a_part_lost_on_the_way_leaves_the_nozzle_with_its_record_marked) {
  boot_homed(machine_of("tx50a"));
  const auto part = carry(1, socket_of("A1", "S2"));
  // The sensor feels no part before the placing. The nozzle's record is taken off, since nothing
  // hangs there any more, but the parcel keeps its destination and gets the error text as its
  // mark, so the loss can be traced.
  script_air(1, {false});
  EXPECT_EQ(raised_by([] { brave::f_in_to_devices(); }), std::to_string(BE_GENERIC) + " Missing IC?Nozzle2");
  EXPECT_FALSE(nozzle(1)->GetPayload());
  EXPECT_FALSE(socket_of("A1", "S2")->GetPayload());
  EXPECT_EQ(part->info().mark, "Missing IC?Nozzle2");
  EXPECT_EQ(part->info().dest_socket, socket_of("A1", "S2")->node_name());
}

// The sensor has to report the part before the place as well, or the nozzle would count as having
// lost it. Here the nozzle keeps its record, because the part is still on it.
TEST_F(input_side_test, a_part_still_on_the_nozzle_after_the_place_is_sticking) {
  boot_homed(machine_of("tx50a", {{"nozzle_check_after_place_at_socket", "true"}}));
  carry(0, socket_of("A1", "S1"));
  // Held on the way in, still held after the place.
  script_air(0, {true});
  EXPECT_EQ(raised_by([] { brave::f_in_to_devices(); }), std::to_string(BE_GENERIC) + " Sticking IC?Nozzle1");
  EXPECT_TRUE(nozzle(0)->GetPayload());
}

TEST_F(input_side_test, a_programmed_part_on_the_second_nozzle_stops_the_placing_after_the_first) {
  boot_homed(machine_of("tx50a"));
  carry(0, socket_of("A1", "S1"));
  // Status 0 marks the part as programmed already, and such a part must not go into a socket
  // again. The nozzles are served in order, so the first part is in its socket when the second is
  // refused, and the refused one stays on its nozzle.
  carry(1, socket_of("A1", "S2"), 0);
  EXPECT_EQ(raised_by([] { brave::f_in_to_devices(); }),
            std::to_string(BE_GENERIC) + " oops! This is a logic error, placing a burnt ic into socket.");
  EXPECT_TRUE(socket_of("A1", "S1")->GetPayload());
  EXPECT_TRUE(nozzle(1)->GetPayload());
}

// The part on the nozzle and the record in the socket both have to survive the refusal, since each
// may stand for a real part.
TEST_F(input_side_test, a_socket_that_still_holds_a_record_refuses_before_any_move) {
  boot_homed(machine_of("tx50a"));
  const auto socket = socket_of("A1", "S3");
  const std::int64_t there = CParcel().id();
  socket->Load(there);
  const auto part = carry(2, socket);
  EXPECT_EQ(raised_by([] { brave::f_in_to_devices(); }),
            std::to_string(BE_GENERIC) + " Found payload inside:S3:" + std::to_string(there));
  EXPECT_EQ(socket->GetPayload()->id(), there);
  EXPECT_EQ(nozzle(2)->GetPayload()->id(), part->id());
}

// ---- the phase ---------------------------------------------------------------------------------

// A Tray-to-Tray run with the ancillary tray feeds nothing while the tray has no free cell.
const std::vector<std::pair<std::string, std::string>> without_ancillary_tray = {{"use_ancillary_tray", "0"}};

TEST_F(input_side_test, the_phase_fills_the_first_site_from_the_tray_and_marks_the_trail) {
  boot_homed(machine_of("tx50a", {}, without_ancillary_tray));
  brave::from_input_to_device();
  // The direction is written to the running state, where the next start reads it to finish what
  // was left on the nozzles. A later test sets it by hand for that purpose.
  EXPECT_EQ(running_get_string("head.direction", ""), "IN");
  const auto a1 = io_device_queue().front();
  std::size_t placed = 0;
  for (const auto& [name, slot] : a1->GetSlotMap()) {
    const auto part = slot->GetPayload();
    if (!part) continue;
    // The number of parts is compared with the site's socket count below, so a socket left empty
    // fails the test. For the parts found, the destination has to match the socket they lie in,
    // and an in_nid of -1 would mean that no nozzle was recorded.
    ++placed;
    const auto info = part->info();
    EXPECT_EQ(info.dest_socket, slot->node_name());
    EXPECT_EQ(info.socket, slot->node_name());
    EXPECT_FALSE(info.source.empty());
    EXPECT_FALSE(info.pick_at.empty());
    EXPECT_GE(info.in_nid, 0);
  }
  // The text after the comparison is built only if it fails: it picks the log lines that tell how
  // the phase went, so the cause can be read from the test output.
  EXPECT_EQ(placed, a1->GetSlotMap().size()) << [this] {
    std::string out;
    std::istringstream in(machine->log());
    for (std::string line; std::getline(in, line);)
      if (line.find("f_") != std::string::npos || line.find("continue") != std::string::npos || line.find("BRAVE") != std::string::npos) out += line + "\n";
    return out;
  }();
  EXPECT_EQ(f_count_active_nozzles(), 0);
}

TEST_F(input_side_test, a_pause_picks_nothing_but_places_what_the_nozzles_hold) {
  boot_homed(machine_of("tx50a", {}, without_ancillary_tray));
  carry(0, socket_of("A1", "S1"));
  // Set after boot_homed, which puts the word to BNW_RUN. The remnant of 1 is the carried part
  // alone, which shows that nothing was fetched from the tray.
  bnw::bnw_semaphore = bnw::BNW_PAUSE;
  brave::from_input_to_device();
  EXPECT_TRUE(socket_of("A1", "S1")->GetPayload());
  EXPECT_EQ(f_devices_remnant(), 1);
  EXPECT_GE(machine->log_count("BNW_PAUSE == bnw::bnw_semaphore"), 1u);
}

TEST_F(input_side_test, a_failed_tray_pick_places_the_carried_parts_and_then_ends_the_phase) {
  boot_homed(machine_of("tx50a", {}, without_ancillary_tray));
  carry(3, socket_of("A1", "S4"));
  // Nozzle 0 comes up empty while nozzle 3 carries a part. The error is held back until that part
  // is in its socket, and is then raised again with its code unchanged. Raising it at once would
  // leave the part hanging on the head.
  script_air(0, {false});
  try {
    brave::from_input_to_device();
    ADD_FAILURE() << "the failed pick was let go";
  } catch (const botex& e) {
    EXPECT_EQ(botex_code(e), BE_SENSOR);
  }
  EXPECT_TRUE(socket_of("A1", "S4")->GetPayload());
  EXPECT_EQ(machine->log_count("throw ... again."), 1u);
}

TEST_F(input_side_test, the_job_quantity_covered_by_the_parts_under_way_picks_nothing_more) {
  // The job wants 2 parts while the site has four sockets, so the phase must stop because of the
  // quantity and not for lack of room.
  boot_homed(machine_of("tx50a", {}, without_ancillary_tray), 2);
  brave::from_input_to_device();
  EXPECT_EQ(f_devices_remnant(), 2);
  EXPECT_GE(machine->log_count("f_job_will_full_with_active_nozzles()"), 1u);
}

TEST_F(input_side_test, a_part_left_on_a_nozzle_under_in_goes_into_its_socket_at_the_next_start) {
  boot_homed(machine_of("tx50a"));
  const auto part = carry(0, socket_of("A1", "S1"));
  // The sensor must feel the part, otherwise the step would report it as lost instead of placing
  // it. The direction "IN" tells the start that the part was on its way to a socket.
  script_air(0, {true});
  running_set_string("head.direction", "IN");
  brave::f_finish_pending_op();
  EXPECT_EQ(socket_of("A1", "S1")->GetPayload()->id(), part->id());
}

TEST_F(input_side_test, a_run_fills_the_sockets_and_keeps_each_parts_trail_in_table_parcel) {
  boot_homed(machine_of("tx50a"));
  Json::Value ended;
  const boost::signals2::scoped_connection reported(
      sig_bnw_error.connect([&ended](const botex& e) { ended = botex_to_json(e); }));
  const std::uint64_t started = brave::f_sites_started();
  ASSERT_TRUE(brave::f_brave_start());
  // The run works in the background, so the test polls a counter: up to 600 times 50 ms, about 30
  // s. The loop ends early when a site has been started, and a timeout shows up in the comparison
  // with the value taken before the start.
  for (int i = 0; i < 600 && brave::f_sites_started() == started; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The stop is requested first and the run released after it. The reported error is read once
  // both calls are back, and a requested stop counts as the expected end.
  bnw::bnw_stop();
  bnw::bnw_release();
  EXPECT_EQ(ended["error"]["info"].asString(), "User requested a stop");
  // The swing's site service started the site the input phase had filled.
  EXPECT_GT(brave::f_sites_started(), started);
  EXPECT_EQ(f_count_active_nozzles(), 0);
  const std::int64_t placed = f_devices_remnant();
  EXPECT_GE(placed, 4);
  // Reads the parcels that reached a socket, and their number must equal what the sites hold. The
  // columns arrive as text: row[2] and row[4] are the destination and the actual socket, and "-1"
  // in row[3] would mean that no input nozzle was recorded.
  const auto rows = sqlite_query(path_work() / "sessions8.db",
                                 "SELECT source, pick_at, dest_socket, in_nid, socket FROM parcel WHERE socket <> '';");
  EXPECT_EQ(static_cast<std::int64_t>(rows.size()), placed);
  for (const auto& row : rows) {
    EXPECT_NE(row[0], "");
    EXPECT_NE(row[1], "");
    EXPECT_EQ(row[2], row[4]);
    EXPECT_NE(row[3], "-1");
  }
}

}  // namespace
