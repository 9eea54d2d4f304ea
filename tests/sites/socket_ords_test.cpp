/*
 * Checks that sockets taught too close to each other are refused, first by calling
 * validate_socket_ords with made-up positions and then through a site that checks its own sockets.
 * The layout option is set before each check, because it decides whether positions are compared at
 * all. refusal_of turns the outcome into text that reads "accepted" when nothing was refused. The
 * vision notes are tested alone and through the site, and in both cases reading them empties them.
 */
#include "options/options.h"
#include "machine/zu_socket.h"
#include "sites/socket_ords.h"
#include "sites/zu_device.h"
#include "sites_fixture.h"

#include <map>
#include <string>

namespace {

std::map<std::string, zu_point_t> sockets(zu_point_t s1, zu_point_t s2, zu_point_t s3) {
  return {{"S1", s1}, {"S2", s2}, {"S3", s3}};
}

}  // namespace

class socket_ords_test : public sites_test {
protected:
  void SetUp() override {
    sites_test::SetUp();
    start("tx50a");
  }
};

TEST_F(socket_ords_test, sockets_taught_on_top_of_each_other_are_refused_with_the_first_failing_test) {
  // The rows pin the limit at 1: gaps of 0.5 (y 20 and 20.5) and 0.9 (x 10 and 10.9) are refused,
  // while a gap of exactly 1 (10 to 11, 20 to 21, 10 to 9) passes.
  const struct {
    zu_point_t s1, s2, s3;
    std::string refusal;
  } cases[] = {
      {{10, 20, 0}, {30, 20.5, 0}, {40, 60, 0}, "1 S1.y </> S2.y / Please redo positioning with S1 / S2 @:A1"},
      {{10, 20, 0}, {30, 40, 0}, {10.9, 60, 0}, "1 S1.x </> S2.x / Please redo positioning with S1 / S2 @:A1"},
      {{10, 20, 0}, {10.5, 40, 0}, {40, 60, 0}, "1 S1.x </> S2.x / Please do positioning with S1 / S2 @:A1"},
      {{10, 20, 0}, {11, 21, 0}, {9, 60, 0}, "accepted"},
      {{10, 20, 0}, {30, 40, 0}, {40, 60, 0}, "accepted"},
  };
  option_machine_io_model_set_value("S8");
  for (const auto& each : cases) {
    SCOPED_TRACE(each.refusal);
    // Starts as true so that the false expected of an accepted row can only come from the call.
    bool result = true;
    EXPECT_EQ(refusal_of([&] { result = validate_socket_ords("A1", sockets(each.s1, each.s2, each.s3)); }),
              each.refusal);
    if (each.refusal == "accepted") {
      EXPECT_FALSE(result);
    }
  }
}

TEST_F(socket_ords_test, the_layout_s4_is_never_checked_and_a_missing_socket_is_refused) {
  option_machine_io_model_set_value("S4");
  EXPECT_EQ(refusal_of([] { validate_socket_ords("B2", {}); }), "accepted");
  option_machine_io_model_set_value("S8");
  // S1 and S2 are 5 apart on both axes, so the missing S3 is what remains to refuse.
  EXPECT_EQ(refusal_of([] { validate_socket_ords("B2", {{"S1", {}}, {"S2", {5, 5, 0}}}); }),
            "1 No socket S3 to check the positions of at site: B2");
}

TEST_F(socket_ords_test, vision_notes_keep_the_last_note_of_a_socket_until_they_are_taken) {
  vision_notes notes;
  notes.set("M1", "first");
  notes.set("M1", "second");
  notes.set("X9", "any name");
  EXPECT_EQ(notes.take(), (std::map<std::string, std::string>{{"M1", "second"}, {"X9", "any name"}}));
  EXPECT_TRUE(notes.take().empty());
}

TEST_F(socket_ords_test, a_site_checks_its_own_taught_sockets_and_keeps_its_notes) {
  option_machine_io_model_set_value("S8");
  // Held by a shared_ptr because conf_load throws std::bad_weak_ptr on a site that none owns.
  const auto site = std::make_shared<CZuDevice>("B1", nullptr);
  site->conf_load();
  const auto at = [&](const char* name, double x, double y) {
    std::static_pointer_cast<CSocket>(site->GetSlotMap().at(name))->set_org(x, y, 0);
  };
  at("S1", 10, 20);
  at("S2", 30, 20.5);
  at("S3", 40, 60);
  EXPECT_EQ(refusal_of([&] { site->validate_ords(); }), "1 S1.y </> S2.y / Please redo positioning with S1 / S2 @:B1");
  // Moving S2 from 20.5 to 21 makes the y gap to S1 exactly 1, which is enough.
  at("S2", 30, 21);
  EXPECT_EQ(refusal_of([&] { site->validate_ords(); }), "accepted");
  site->set_vision_readystatus("S1", "ok");
  EXPECT_EQ(site->get_vision_readystatus(), (std::map<std::string, std::string>{{"S1", "ok"}}));
  EXPECT_TRUE(site->get_vision_readystatus().empty());
}
