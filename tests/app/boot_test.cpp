/*
 * Exercises the start-up helpers in two settings. The first tests call them directly: the timing
 * report, the capture of start-up failures and the choice of the camera library, the last of these
 * also under environments set for the purpose. The avatar tests boot a simulated machine and
 * rebuild its objects, comparing the inventory and the registry snapshots from before and after.
 * The profiles and the camera table are shared by the whole process, so the tests that fill them
 * also empty them.
 */
#include "app/boot.h"
#include "avatar/zu_avatar.h"
#include "base/botex.h"
#include "machine/zu_registry.h"
#include "machine_env.h"
#include "registry_inventory.h"
#include "sim_machine.h"
#include "sites/fp0r.h"
#include "sites/idevice.h"
#include "vision/camera_hv1351.h"
#include "vision/camera_mercurius.h"
#include "store/config.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

// A sample holds three times, latest first, and the report prints them turned round: {1030, 1005,
// 1000} becomes "1000, 1005, 1030 [5, 25]", where 1005 - 1000 = 5 is the wait and 1030 - 1005 = 25
// the duration. Sites come out sorted by name, so A1 stands before B1 although it was added later,
// while the samples of one site keep the order in which they were added.
TEST(boot, the_timing_report_lists_every_kind_and_each_call_with_its_wait_and_duration) {
  EXPECT_EQ(site_timing_report(), "\nsite_status;\n\nsite_info;\n\nsite_run;\n\nsite_ready;\n\nsite_ready_to_run;\n");

  site_profile_add(site_operation::run, "B1", {1030, 1005, 1000});
  site_profile_add(site_operation::run, "B1", {2100, 2000, 2000});
  site_profile_add(site_operation::run, "A1", {50, 20, 10});
  site_profile_add(site_operation::ready_to_run, "A2", {7, 6, 5});
  EXPECT_EQ(site_timing_report(),
            "\nsite_status;\n\nsite_info;\n"
            "\nsite_run;\nA1\n10, 20, 50 [10, 30]\nB1\n1000, 1005, 1030 [5, 25]\n2000, 2000, 2100 [0, 100]\n"
            "\nsite_ready;\n"
            "\nsite_ready_to_run;\nA2\n5, 6, 7 [1, 1]\n");
  // The samples outlive this test; left in place they would break the empty report expected at its
  // start when it is repeated in one process.
  site_profiles_clear();
}

TEST(boot, the_start_up_capture_turns_every_failure_into_its_text) {
  EXPECT_FALSE(startup_capture([] {}));
  EXPECT_EQ(startup_capture([] { throw std::runtime_error("I cannot create this basic path."); }),
            "Std Exception: I cannot create this basic path.");
  // An int is no std::exception, so nothing can be read from it and a fixed text has to stand in.
  EXPECT_EQ(startup_capture([] { throw 42; }), "Exception: Unknown");
  // Built outside the lambda, so that the expected text can be formed from the very object that is
  // thrown.
  const botex failure(BE_GENERIC, Json::Value(), "boot.cpp", 1);
  const auto text = startup_capture([&] { throw failure; });
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "Bot Exception: " + botex_message(failure));
}

TEST(boot, the_camera_library_follows_the_model) {
  using init_function = int (*)();
  const struct {
    int model_id;
    init_function init;
  } cases[] = {{110, hv::hv_init}, {8, hv::hv_init}, {9, hv::hv_init}, {6, hv::hv_init},
               {22, mer::mer_init}, {30, mer::mer_init}, {31, mer::mer_init}, {111, mer::mer_init}};
  for (const auto& c : cases) {
    const cam_dll_table_t& table = cam_dll_table_for(c.model_id);
    // target() gives null unless the stored callable has exactly the type asked for. The table
    // must therefore hold the plain function pointer; the same function wrapped in a lambda would
    // fail the next assertion.
    const init_function* bound = table.init.target<init_function>();
    ASSERT_NE(bound, nullptr) << c.model_id;
    EXPECT_EQ(*bound, c.init) << c.model_id;
  }
}

using boot_camera_test = temp_env_test;

TEST_F(boot_camera_test, the_camera_library_is_bound_only_for_a_camera_on_usb) {
  using init_function = int (*)();
  // A null init marks the cases in which neither camera is on usb. One usb entry, carried or
  // fixed, is enough to bind, and the model then decides which library it is.
  const struct {
    const char* model;
    const char* carried;
    const char* fixed;
    init_function init;
  } cases[] = {
      {"tx50", "fake", "webcam", nullptr}, {"tx20", "fake", "fake", nullptr}, {"tx50", "usb", "fake", mer::mer_init},
      {"tx50", "fake", "usb", mer::mer_init}, {"tx30", "webcam", "usb", hv::hv_init}, {"tx20m", "usb", "usb", hv::hv_init},
  };
  for (const auto& c : cases) {
    set_env("camera_carried_mounted", c.carried);
    set_env("camera_fixed_mounted", c.fixed);
    select_model(c.model);
    conf_init();
    // Emptied in each round; otherwise the binding of an earlier case could pass for the work of
    // this one.
    cam_dll_table = {};
    bind_camera_library();
    const std::string label = std::string(c.model) + " " + c.carried + " " + c.fixed;
    EXPECT_EQ(camera_on_back_end(), c.init != nullptr) << label;
    if (!c.init) {
      EXPECT_FALSE(cam_dll_table.init) << label;
      EXPECT_FALSE(cam_dll_table.carried_index) << label;
      continue;
    }
    const init_function* bound = cam_dll_table.init.target<init_function>();
    ASSERT_NE(bound, nullptr) << label;
    EXPECT_EQ(*bound, c.init) << label;
  }
  cam_dll_table = {};
}

// ---- the reload of the machine objects -------------------------------------------------------------

class avatar_test : public sim_machine_test {
protected:
  // Looked up again at each call, because a rebuild puts a new avatar into the registry and a kept
  // pointer would go on naming the old one.
  static std::shared_ptr<CZuAvatar> avatar() { return zu_avatar(); }
};

TEST_F(avatar_test, a_build_after_destroy_or_after_a_failed_open_holds_one_set_of_objects) {
  boot({"tx30", "Tray-to-Tray", {}, {}});
  // The yardstick for the whole test: an object left over from an earlier build would show up as a
  // difference from this list.
  const std::vector<std::string> one_set = inventory();
  ASSERT_EQ(avatar()->Uninitialize(), 0);
  ASSERT_EQ(avatar()->Destroy(), 0);
  ASSERT_EQ(avatar()->Create(), 0);
  EXPECT_EQ(inventory(), one_set);

  // Without its PLC link tx30 cannot open: the reload fails after building, and is retried.
  const std::shared_ptr<CFP0R> link = zu_fp0r();
  // The local pointer keeps the link alive while the registry is without it, so the same link can
  // be put back afterwards.
  zu_fp0r_set(nullptr);
  EXPECT_EQ(raised_by(vardex_reload), "1 The PLC link is not set up.");
  zu_fp0r_set(link);
  EXPECT_EQ(raised_by([] { avatar()->Create(); }), "accepted");
  EXPECT_EQ(inventory(), one_set);
  EXPECT_EQ(raised_by(vardex_reload), "accepted");
  EXPECT_EQ(inventory(), one_set);
}

TEST_F(avatar_test, a_reload_rebuilds_every_entry_while_idle_and_is_refused_while_a_job_runs) {
  boot({"tx50a", "TubeIn-to-TubeOut", {}, {{"tray_as_trash", "1"}}});
  const std::shared_ptr<const zu_registry_t> before = zu_registry_snapshot();
  const std::vector<std::string> built = inventory();
  vardex_reload();
  const std::shared_ptr<const zu_registry_t> after = zu_registry_snapshot();
  EXPECT_EQ(inventory(), built);
  // Both snapshots are still held here, so an old object cannot have been freed and its address
  // given to a new one; different pointers really mean different objects.
  EXPECT_NE(after->zu_avatar, before->zu_avatar);
  EXPECT_NE(after->zu_head, before->zu_head);
  EXPECT_NE(after->zu_alarm, before->zu_alarm);
  EXPECT_NE(after->zu_tray, before->zu_tray);
  EXPECT_NE(after->zu_tubein, before->zu_tubein);
  EXPECT_NE(after->zu_tubeout, before->zu_tubeout);
  EXPECT_NE(after->zu_nozzles.front(), before->zu_nozzles.front());
  EXPECT_NE(after->zu_devices.at("A1"), before->zu_devices.at("A1"));
  EXPECT_NE(after->zu_clamps.at("A1"), before->zu_clamps.at("A1"));
  EXPECT_NE(after->zu_carried_camera, before->zu_carried_camera);
  EXPECT_NE(after->zu_vision, before->zu_vision);

  // The first promise reports that the busy lock is taken, the second tells the thread to let it
  // go. The reload below thus falls within the time the lock is held, without any guess at timing.
  std::promise<void> running;
  std::promise<void> finish;
  std::thread job([&] {
    zubal_busy_lock();
    running.set_value();
    finish.get_future().wait();
    zubal_busy_unlock();
  });
  ASSERT_EQ(running.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(raised_by(vardex_reload), "1 Machine is busy.");
  // The refusal has to come before anything is torn down: the avatar is still the one of the last
  // successful reload.
  EXPECT_EQ(zu_registry_snapshot()->zu_avatar, after->zu_avatar);
  finish.set_value();
  job.join();
}

}  // namespace
