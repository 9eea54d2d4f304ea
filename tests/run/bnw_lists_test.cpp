// The run lists: which media the flow option makes the run's inputs, outputs, reject sinks and
// buffer, on real media objects in the registry, and the flow questions that read the option
// afresh while the lists keep the last build.
#include "run_fixture.h"

#include "machine/zio.h"
#include "media/zio_ancillary_tray.h"
#include "media/zio_automatic_tray.h"
#include "media/zio_manual_tray.h"
#include "media/zio_reelin.h"
#include "media/zio_reelout_io.h"
#include "media/zio_trash_tray.h"
#include "media/zio_tubein.h"
#include "media/zio_tubeout.h"
#include "options/options.h"
#include "sites/zu_device.h"

namespace {

// Checks how bnw_setup() turns the registry and three options into the run lists, and how the
// getters answer afterwards. A test fills the registry, writes the options and only then calls
// bnw_setup(), because a changed option reaches the lists at the next build. The yes/no questions
// are also asked between an option change and the rebuild, where their answers and the lists
// disagree. Lists are compared as tags in order, so a null handle would show up as "<empty>" and
// fail the comparison instead of crashing.
std::vector<std::string> tags(const zio_list& list) {
  std::vector<std::string> names;
  for (const auto& medium : list) names.push_back(medium ? medium->ZioTag() : "<empty>");
  return names;
}

class lists_test : public run_test {
protected:
  // Every medium kind in the registry, the tray of the given kind, and the sites B1 and A1.
  template <typename TRAY = CManualTray>
  void fill_registry(bool with_tray, bool with_second_tape) {
    // Starting from an empty registry makes a medium that the flags leave out null, rather than
    // one carried over from the previous case.
    zu_registry_update([&](zu_registry_t& entries) {
      entries = zu_registry_t{};
      if (with_tray) entries.zu_tray = std::make_shared<TRAY>("Tray", "Tray");
      entries.zu_ancillary_tray = std::make_shared<CAncillaryTray>("Ancillary", "Ancillary");
      entries.zu_trashtrays = {std::make_shared<CTrashTray>("NG1", "NG1"), std::make_shared<CTrashTray>("NG2", "NG2")};
      entries.zu_reelin1 = std::make_shared<CTapeIn_air>("TapeIn1", "TapeIn1");
      if (with_second_tape) entries.zu_reelin2 = std::make_shared<CTapeIn_air>("TapeIn2", "TapeIn2");
      entries.zu_reelout = std::make_shared<CTapeOut_io>("TapeOut", "TapeOut");
      entries.zu_tubein = std::make_shared<CTubeIn>("TubeIn1", "TubeIn1");
      entries.zu_tubeout = std::make_shared<CTubeOut>("TubeOut1", "TubeOut1");
      // B1 is entered before A1, yet the tests expect A1 first, so the site order comes from the
      // names and not from the order of entry.
      entries.zu_devices = {{"B1", std::make_shared<CZuDevice>("B1", nullptr)},
                            {"A1", std::make_shared<CZuDevice>("A1", nullptr)}};
    });
  }
  // Writes all three options on each call, so no case inherits a setting from the one before. The
  // lists don't follow until bnw_setup() runs.
  static void flow(const std::string& name, bool tray_as_trash, bool use_ancillary) {
    set_option("machine_io", name);
    set_option("tray_as_trash", tray_as_trash ? "1" : "0");
    set_option("use_ancillary_tray", use_ancillary ? "1" : "0");
  }
};

TEST_F(lists_test, the_flow_and_the_tray_options_choose_the_lists) {
  struct flow_case {
    const char* flow;
    bool tray_as_trash, use_ancillary, with_tray, with_second_tape;
    std::vector<std::string> sources, sinks, ngs;
    std::string anctray;
  };
  const std::vector<std::string> trash = {"NG1", "NG2"};
  // A tray that is neither input nor output becomes the only reject sink, even with tray_as_trash
  // off; without a tray the NG trays take that role. In Tray-to-Tray the ancillary tray is the
  // buffer, unless tray_as_trash is on too: then it is the reject sink and the buffer is empty.
  const std::vector<flow_case> cases = {
      {"TubeIn-to-TapeOut", false, false, true, false, {"TubeIn1"}, {"TapeOut"}, {"Tray"}, ""},
      {"TubeIn-to-TapeOut", false, true, false, false, {"TubeIn1"}, {"TapeOut"}, trash, ""},
      {"Tray-to-Tray", false, true, true, false, {"Tray"}, {"Tray"}, trash, "Ancillary"},
      {"Tray-to-Tray", true, true, true, false, {"Tray"}, {"Tray"}, {"Ancillary"}, ""},
      {"Tray-to-Tray", true, false, true, false, {"Tray"}, {"Tray"}, trash, ""},
      {"TapeIn-to-TubeOut", false, false, true, true, {"TapeIn1", "TapeIn2"}, {"TubeOut1"}, {"Tray"}, ""},
      {"TapeIn-to-Tray", false, false, true, false, {"TapeIn1"}, {"Tray"}, trash, ""},
      // A medium the machine lacks leaves its list empty rather than holding an empty handle.
      {"Tray-to-TubeOut", false, false, false, false, {}, {"TubeOut1"}, trash, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.flow) + (c.tray_as_trash ? " as trash" : "") + (c.use_ancillary ? " ancillary" : "") +
                 (c.with_tray ? "" : " no tray"));
    fill_registry(c.with_tray, c.with_second_tape);
    flow(c.flow, c.tray_as_trash, c.use_ancillary);
    // The traced answer is true only where the tray itself is the reject sink. The fourth case
    // sets tray_as_trash but rejects into "Ancillary", so it expects false.
    const std::string traced =
        std::string("is_tray_as_trash() = ") + (c.ngs == std::vector<std::string>{"Tray"} ? "true" : "false");
    // The log keeps growing over the cases and the same text recurs, so the check is for exactly
    // one more line per build.
    const std::size_t traced_before = log->count(traced);
    bnw::bnw_setup();
    EXPECT_EQ(tags(io_sources()), c.sources);
    EXPECT_EQ(tags(io_sinks()), c.sinks);
    EXPECT_EQ(tags(io_ngs()), c.ngs);
    EXPECT_EQ(io_anctray() ? io_anctray()->ZioTag() : "", c.anctray);
    ASSERT_EQ(io_devices().size(), 2u);
    EXPECT_EQ(io_devices()[0]->ZioName(), "A1");
    EXPECT_EQ(io_devices()[1]->ZioName(), "B1");
    EXPECT_EQ(io_device_queue(), io_devices());
    EXPECT_EQ(io_nozzles(), zu_nozzles());
    EXPECT_EQ(log->count(traced), traced_before + 1);
  }
}

TEST_F(lists_test, the_flow_questions_follow_the_option_while_the_lists_keep_the_last_build) {
  // An automatic tray also counts as a manual one, so both questions about the first input are
  // true here; the plain manual tray further down answers only the second.
  fill_registry<CAutoTray>(true, false);
  flow("Tray-to-Tray", false, false);
  bnw::bnw_setup();
  EXPECT_TRUE(its_standalone_tray());
  EXPECT_TRUE(io_source_is_autotray());
  EXPECT_TRUE(io_source_is_manual_tray());
  EXPECT_TRUE(autotray_tray_to_tray_p());
  EXPECT_FALSE(is_tray_as_trash());

  // Only the options change here. With tubes at both ends the tray is free, so is_tray_as_trash()
  // turns true although its option is "0", while the source list still names the tray.
  flow("TubeIn-to-TubeOut", false, false);
  EXPECT_FALSE(its_standalone_tray());
  EXPECT_TRUE(is_tray_as_trash());
  EXPECT_FALSE(autotray_tray_to_tray_p());
  EXPECT_EQ(tags(io_sources()), (std::vector<std::string>{"Tray"}));
  bnw::bnw_setup();
  EXPECT_EQ(tags(io_sources()), (std::vector<std::string>{"TubeIn1"}));
  EXPECT_FALSE(io_source_is_autotray());
  EXPECT_FALSE(io_source_is_manual_tray());

  fill_registry<CManualTray>(true, false);
  flow("Tray-to-Tray", false, false);
  bnw::bnw_setup();
  EXPECT_FALSE(io_source_is_autotray());
  EXPECT_TRUE(io_source_is_manual_tray());
  EXPECT_FALSE(autotray_tray_to_tray_p());

  // No input at all: the questions of the first input answer false.
  fill_registry(false, false);
  // The flow is still Tray-to-Tray, but the registry now has no tray, so the build leaves the
  // source list empty.
  bnw::bnw_setup();
  EXPECT_TRUE(io_sources().empty());
  EXPECT_FALSE(io_source_is_autotray());
  EXPECT_FALSE(io_source_is_manual_tray());
}

TEST_F(lists_test, the_lists_do_not_keep_an_object_the_registry_let_go) {
  fill_registry(true, false);
  flow("Tray-to-Tray", false, true);
  bnw::bnw_setup();
  // Held weakly so that the test itself doesn't keep the tray alive. If the lists owned their
  // media, expired() would stay false after the registry drops its handle.
  const std::weak_ptr<CManualTray> tray = zu_tray();
  zu_registry_update([](zu_registry_t& entries) {
    entries.zu_tray = nullptr;
    entries.zu_ancillary_tray = nullptr;
    entries.zu_devices.erase("A1");
  });
  EXPECT_TRUE(tray.expired());
  // No bnw_setup() comes between: the getters themselves leave out what is gone, and the queue
  // shrinks with the sites.
  EXPECT_TRUE(io_sources().empty());
  EXPECT_TRUE(io_sinks().empty());
  EXPECT_FALSE(io_anctray());
  ASSERT_EQ(io_devices().size(), 1u);
  EXPECT_EQ(io_devices().front()->ZioName(), "B1");
  EXPECT_EQ(io_device_queue(), io_devices());
}

}  // namespace
