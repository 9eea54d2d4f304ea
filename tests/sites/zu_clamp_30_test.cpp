/*
 * Drives the eight tx30 clamps over a PLC link where one byte is one command or one report. A
 * switch only sends its byte; the state changes when a byte comes back through the link's
 * sig_status, to which each clamp subscribes in Open. The link must therefore exist before the
 * clamps open, and the fixture closes the clamps before it destroys the link. Bytes arrive on the
 * link's reader thread, so the tests wait for them before they look at a state.
 */
#include "machine/zu_registry.h"
#include "sites/fp0r.h"
#include "sites/zu_clamp_30.h"
#include "sites_fixture.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class clamp_30_test : public sites_test {
protected:
  void SetUp() override {
    sites_test::SetUp();
    // Set before start_with_plc, which loads the configuration from the environment.
    set_env("comizoa_mounted", "fake");
    start_with_plc("tx30", plc_simulator::protocol::one_byte);
    fp0r_create_for_tx30();
    for (const auto& [name, number] : clamp_index()) {
      clamps[name] = std::make_shared<CZuClamp_30>(name);
      clamps[name]->Open();
    }
  }
  void TearDown() override {
    for (const auto& [name, clamp] : clamps) clamp->Close();
    clamps.clear();
    fp0r_destroy_for_tx30();
    sites_test::TearDown();
  }

  // The names of the clamps that are on.
  std::vector<std::string> on() {
    std::vector<std::string> names;
    for (const auto& [name, clamp] : clamps)
      if (clamp->IsOn()) names.push_back(name);
    return names;
  }
  // Sends the report and waits until every clamp has seen it.
  void report(const std::string& bytes) {
    chunk_recorder seen;
    // Slots run in the order they were connected, so this one, connected after the clamps opened,
    // sees a chunk when the clamps are done with it. The bytes may come in several chunks, hence
    // the comparison with the joined text.
    const boost::signals2::scoped_connection after =
        zu_fp0r()->sig_status.connect([&seen](const char* data, unsigned length) { seen(data, length); });
    plc->send(bytes);
    ASSERT_TRUE(eventually([&] { return seen.joined() == bytes; }));
  }

  std::map<std::string, std::shared_ptr<CZuClamp_30>> clamps;
};

TEST_F(clamp_30_test, a_switch_sends_the_clamps_number_and_the_state_follows_only_the_plc) {
  // A silent PLC returns no byte, so any clamp that showed as on here would have set its state by
  // itself.
  plc->set_fault(plc_simulator::fault::silence);
  clamps["Clamp_B2"]->Switch(true);
  clamps["Clamp_B2"]->Switch(false);
  ASSERT_TRUE(plc->wait_for_frames(2));
  // Clamp_B2 has number 6: on is 6 (0x06) and off is 6 + 10 = 16 (0x10).
  EXPECT_EQ(plc->frame_texts(), (std::vector<std::string>{"\x06", "\x10"}));
  EXPECT_TRUE(on().empty());
  report("\x06");
  EXPECT_EQ(on(), std::vector<std::string>{"Clamp_B2"});
}

TEST_F(clamp_30_test, the_plc_answer_to_a_command_sets_the_state) {
  clamps["Clamp_D1"]->Switch(true);
  EXPECT_TRUE(eventually([&] { return clamps["Clamp_D1"]->IsOn(); }));
  EXPECT_EQ(on(), std::vector<std::string>{"Clamp_D1"});
}

TEST_F(clamp_30_test, reports_set_one_clamp_or_all_and_the_last_report_of_a_chunk_wins) {
  // Each step starts from the state the one before left, so their order matters. Clamp_C1 is 3 for
  // on and 13 (0x0d) for off, and 0x09 turns all on. In the fourth step 0x00, 0x13 and 0xc8 change
  // nothing and 0x0b (1 + 10) turns Clamp_A1 off; its length is given because the leading zero
  // byte would end a C string. In the last step 0x0a turns all off, then 0x05 turns Clamp_A2 on.
  const struct {
    std::string bytes;
    std::vector<std::string> on;
  } steps[] = {
      {"\x03\x0d", {}},
      {"\x0d\x03", {"Clamp_C1"}},
      {"\x09", {"Clamp_A1", "Clamp_A2", "Clamp_B1", "Clamp_B2", "Clamp_C1", "Clamp_C2", "Clamp_D1", "Clamp_D2"}},
      {std::string("\x00\x13\xc8\x0b", 4), {"Clamp_A2", "Clamp_B1", "Clamp_B2", "Clamp_C1", "Clamp_C2", "Clamp_D1", "Clamp_D2"}},
      {"\x0a\x05", {"Clamp_A2"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.bytes.size());
    report(step.bytes);
    EXPECT_EQ(on(), step.on);
  }
}

TEST_F(clamp_30_test, open_twice_subscribes_once_and_close_ends_the_subscription) {
  const std::size_t before = zu_fp0r()->sig_status.num_slots();
  clamps["Clamp_A1"]->Open();
  EXPECT_EQ(zu_fp0r()->sig_status.num_slots(), before);
  clamps["Clamp_A1"]->Close();
  EXPECT_EQ(zu_fp0r()->sig_status.num_slots(), before - 1);
  // 0x01 would turn Clamp_A1 on if it were still subscribed.
  report("\x01");
  EXPECT_TRUE(on().empty());
}

TEST_F(clamp_30_test, with_the_fake_link_nothing_is_sent_and_every_clamp_stays_off) {
  for (const auto& [name, clamp] : clamps) clamp->Close();
  fp0r_destroy_for_tx30();
  // The capital letter matters: "Real" does not select the real link. The link is destroyed and
  // created again around conf_init so that it is built from the new value.
  set_env("fp0r_mounted", "Real");
  conf_init();
  fp0r_create_for_tx30();
  for (const auto& [name, clamp] : clamps) clamp->Open();
  clamps["Clamp_A1"]->Switch(true);
  plc->send("\x09");
  EXPECT_FALSE(plc->wait_for_frames(1, std::chrono::milliseconds(100)));
  EXPECT_TRUE(on().empty());
}

TEST_F(clamp_30_test, a_name_without_number_and_a_clamp_without_link_are_refused) {
  EXPECT_EQ(refusal_of([] { CZuClamp_30 clamp("Clamp_E1"); }), "1 Unknown clamp: Clamp_E1");
  // TearDown still closes the clamps and destroys the link after this, so both have to accept that
  // the link is already gone.
  fp0r_destroy_for_tx30();
  EXPECT_EQ(refusal_of([&] { clamps["Clamp_A1"]->Open(); }), "1 No PLC link for Clamp_A1");
  EXPECT_EQ(refusal_of([&] { clamps["Clamp_A1"]->Switch(true); }), "1 No PLC link for Clamp_A1");
}

TEST_F(clamp_30_test, wait_takes_one_second_whatever_the_option_times_say) {
  // With both option times at 0, the second measured below cannot come from them.
  option_clamp_on_wait_set("0");
  option_clamp_off_wait_set("0");
  clamps["Clamp_A1"]->Switch(true);
  const auto begun = std::chrono::steady_clock::now();
  clamps["Clamp_A1"]->Wait();
  EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::seconds(1));
}

// The link's reader delivers a report for the clamp while its Wait holds the clamp's lock; the
// clamp goes right after the wait, before the reader has the lock.
TEST_F(clamp_30_test, a_report_held_up_by_the_wait_of_a_clamp_that_goes_then_harms_nothing) {
  // A second object for Clamp_C1 beside the fixture's own; the test holds one reference to it,
  // which the waiting thread drops.
  auto clamp = std::make_shared<CZuClamp_30>("Clamp_C1");
  clamp->Open();
  chunk_recorder seen;
  const boost::signals2::scoped_connection after =
      zu_fp0r()->sig_status.connect([&seen](const char* data, unsigned length) { seen(data, length); });
  std::thread waiting([&clamp] {
    clamp->Wait();
    clamp.reset();
  });
  // Gives the thread time to enter its wait of one second, so that the report arrives in the
  // middle of it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  plc->send("\x03");
  waiting.join();
  ASSERT_TRUE(eventually([&] { return seen.joined() == "\x03"; }));
  report("\x09");
  EXPECT_EQ(on().size(), 8u) << "the other clamps still follow the reports";
}
