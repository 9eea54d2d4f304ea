// The programmer site as a machine object: its sockets by layout, status and description, the run
// brackets, the clamp steps and the medium values, without talking to the server.
#include "site_fixture.h"

namespace {

// Gives each test the site A1 with a clamp whose state and number of switches the test can read
// and set. The clamp is a member with an initializer, so it exists before SetUp hands it to the
// site.
class zu_device_test : public site_test {
protected:
  void SetUp() override {
    site_test::SetUp();
    site = make_site("A1", clamp);
  }

  // The slot map is sorted by name, so the result can be compared with a plain list.
  std::vector<std::string> socket_names() const {
    std::vector<std::string> names;
    for (const auto& [name, slot] : site->GetSlotMap()) names.push_back(name);
    return names;
  }

  std::shared_ptr<settable_clamp> clamp = std::make_shared<settable_clamp>();
};

TEST_F(zu_device_test, the_sockets_follow_the_layout_option) {
  // One site goes through all the rows, so each layout must also remove the sockets of the one
  // before; S2 leaves none.
  const struct {
    const char* layout;
    std::vector<std::string> sockets;
  } cases[] = {
      {"S4", {"S1", "S2", "S3", "S4"}},
      {"M8", {"M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8"}},
      {"H2", {"H1", "H2"}},
      {"S2", {}},
  };
  for (const auto& row : cases) {
    option_machine_io_model_set_value(row.layout);
    site->conf_load();
    EXPECT_EQ(socket_names(), row.sockets) << row.layout;
  }
  // conf_load needs a site owned by a shared_ptr; one on the stack, as here, fails with
  // std::bad_weak_ptr.
  CZuDevice unowned("B1", nullptr);
  option_machine_io_model_set_value("M1");
  EXPECT_THROW(unowned.conf_load(), std::bad_weak_ptr);
}

TEST_F(zu_device_test, a_fresh_site_is_ready_with_nothing_special) {
  const auto fresh = std::make_shared<CZuDevice>("Z9", nullptr);
  EXPECT_EQ(fresh->GetStatus(), READY);
  EXPECT_EQ(fresh->GetDescription(), "nothing special.");
  EXPECT_TRUE(fresh->IsGood());
  fresh->SetStatus(DONE);
  fresh->SetDescription("went wrong");
  EXPECT_EQ(fresh->GetStatus(), DONE);
  // Status and description are stored as running values under the site's name, which is how a
  // second object named Z9 finds DONE instead of READY.
  EXPECT_EQ(running_get_int64("Z9.status", -1), DONE);
  EXPECT_EQ(running_get_string("Z9.description", ""), "went wrong");
  EXPECT_EQ(std::make_shared<CZuDevice>("Z9", nullptr)->GetStatus(), DONE) << "the status outlives the object";
}

TEST_F(zu_device_test, the_site_answers_the_socket_values_of_the_options) {
  EXPECT_EQ(site->z_limit(), 30.0);
  EXPECT_EQ(site->z_place_wait(), 200.0);
  EXPECT_EQ(site->z_pick_wait(), 200.0);
  EXPECT_EQ(site->z_place_gap(), -1.0);
  EXPECT_EQ(site->z_pick_gap(), 1.0);
  EXPECT_EQ(site->Pick_Angle(), 0.0);
  EXPECT_EQ(site->Place_Angle(), 0.0);
  EXPECT_EQ(site->GetCellNo(), 0);
  EXPECT_EQ(site->EndPick(), site->EndPlace());
}

TEST_F(zu_device_test, remnant_counts_the_loaded_sockets_and_reset_empties_them) {
  EXPECT_EQ(site->Remnant(), 0);
  load({"M2", "M4"});
  EXPECT_EQ(site->Remnant(), 2);
  EXPECT_TRUE(payload_inside_p(*socket("M2")));
  EXPECT_TRUE(payload_absent_p(*socket("M1")));
  // Reset has two effects to show: it empties the sockets and turns BAD back into READY.
  site->SetStatus(BAD);
  site->Reset();
  EXPECT_EQ(site->Remnant(), 0);
  EXPECT_EQ(site->GetStatus(), READY);
}

TEST_F(zu_device_test, a_bad_socket_makes_the_site_not_good) {
  socket("M3")->mark_bad(true);
  socket("M3")->sync_bad();
  EXPECT_FALSE(site->IsGood());
}

TEST_F(zu_device_test, begin_and_end_bracket_a_run) {
  // Hunger and color get values that Begin has to replace, so the checks below cannot pass on a
  // fresh socket's defaults.
  socket("M1")->SetHunger(5);
  socket("M1")->set_color(SLOT_COLOR_RED);
  site->Begin();
  EXPECT_EQ(socket("M1")->GetHunger(), CSocket::k_hunger_due);
  EXPECT_EQ(socket("M1")->get_color(), SLOT_COLOR_NONE);
  EXPECT_TRUE(clamp->on) << "a used site opens its sockets";
  EXPECT_TRUE(site->IsReady());

  option_automatic_economic_set_value(false);
  site->End();
  EXPECT_TRUE(clamp->on);
  option_automatic_economic_set_value(true);
  site->End();
  EXPECT_FALSE(clamp->on) << "an economic end closes the sockets";

  // The clamp is off from the economic end above. With the status RUNNING, Begin still makes the
  // hunger due but must not open the clamp.
  site->SetStatus(RUNNING);
  socket("M1")->SetHunger(5);
  site->Begin();
  EXPECT_EQ(socket("M1")->GetHunger(), CSocket::k_hunger_due);
  EXPECT_FALSE(clamp->on) << "a site left programming keeps its clamp";
  site->End();
  EXPECT_FALSE(clamp->on);

  site->SetStatus(READY);
  site->Use(false);
  site->Sync_Used();
  // The clamp is off at this point and a used site would open it, so an unchanged count shows that
  // Begin left it alone.
  const int switches = clamp->switches;
  site->Begin();
  EXPECT_FALSE(site->IsReady()) << "an unused site is not ready";
  EXPECT_EQ(clamp->switches, switches);
  option_automatic_economic_set_value(false);
}

TEST_F(zu_device_test, the_clamp_steps_switch_only_when_needed) {
  site->__clamp_on_and_wait__();
  EXPECT_TRUE(clamp->on);
  EXPECT_EQ(clamp->switches, 1);
  site->__clamp_on_and_wait__();
  site->__clamp_on__();
  site->OpenTop();
  EXPECT_EQ(clamp->switches, 1) << "a clamp already on is left alone";
  site->CloseTop();
  EXPECT_FALSE(clamp->on);
  EXPECT_EQ(site->BeginCellPlace(0, "M1"), 0);
  EXPECT_TRUE(clamp->on) << "the sockets open before a part goes in";
  site->__correct__({});
  EXPECT_FALSE(clamp->on) << "a re-seat opens and closes the sockets";
  // The count so far: 1 for the first opening, 2 for CloseTop, 3 for BeginCellPlace and 4 for the
  // re-seat, which found the clamp already on and only had to close it.
  EXPECT_EQ(clamp->switches, 4);
}

TEST_F(zu_device_test, the_clamp_steps_do_nothing_on_the_simulated_card_or_without_a_clamp) {
  configure({{"comizoa_mounted", "fake"}});
  site->__clamp_on_and_wait__();
  site->__clamp_on__();
  site->__correct__({});
  EXPECT_EQ(clamp->switches, 0);

  // Leaves the simulated card so that the missing clamp is the one reason left for doing nothing.
  // The clamp counted below no longer belongs to the site.
  configure({{"comizoa_mounted", "card"}});
  site = make_site("A1");
  site->__clamp_on_and_wait__();
  site->__clamp_off_and_wait__();
  site->OpenTop();
  EXPECT_EQ(clamp->switches, 0);
}

TEST_F(zu_device_test, a_clamp_that_does_not_follow_fails_the_wait) {
  clamp->stuck = true;
  EXPECT_EQ(botex_text_of([&] { site->__clamp_on_and_wait__(); }), "Failed to wait on clamp: A1");
  // One switch was made and the wait failed without trying a second.
  EXPECT_EQ(clamp->switches, 1);
}

TEST_F(zu_device_test, close_lets_the_clamp_go_closed) {
  // Set directly instead of through the site, so Close has to act on the clamp's actual state.
  clamp->on = true;
  site->Close();
  EXPECT_FALSE(clamp->on);
  site->OpenTop();
  EXPECT_FALSE(clamp->on) << "the site no longer has the clamp";
}

TEST_F(zu_device_test, the_placing_flag_goes_to_the_panels) {
  // Connected before the calls, since a signal reaches only the slots connected when it is sent.
  signal_recorder<ZIO_SIG> changes(*site);
  site->notify_socket(true);
  site->notify_socket(false);
  // Stops the test here if a record is missing, because the lines below index into the records.
  ASSERT_EQ(changes.records.size(), 2u);
  EXPECT_EQ(changes.records[0].code, ZIO_SIG_SITE_SOCKET);
  EXPECT_EQ(changes.records[0].param, 1);
  EXPECT_EQ(changes.records[1].param, 0);
  EXPECT_EQ(changes.records[1].text, std::string());
}

TEST_F(zu_device_test, the_used_flags_are_known_only_inside_a_readiness_pass) {
  // No pass is running here, so the question is refused with an error instead of being answered
  // with a default.
  EXPECT_EQ(botex_text_of([] { socket_used_p("M1"); }), "local error;");
}

}  // namespace
