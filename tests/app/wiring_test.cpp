// What the wiring joins: the current records as the media, the parts and the medium flow read them.
#include "app/wiring.h"
#include "base/json_utils.h"
#include "machine/Parcel.h"
#include "machine/zio.h"
#include "machine_env.h"
#include "options/labeled_keys.h"
#include "options/options.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "store/running.h"
#include "store/settings.h"

#include <functional>
#include <thread>

namespace {

// Starts each test with no current job, project or session and with the layers joined. What a test
// then reads depends on the records it makes itself.
class wiring_test : public machine_env_test {
protected:
  void SetUp() override {
    machine_env_test::SetUp();
    parcel_id_init();
    job_reset();
    project_reset();
    session_reset();
    wire_layers();
  }
  void TearDown() override {
    // The sources are taken out again before the base class tears down, so that later tests in
    // this process which do not wire the layers do not read records through them.
    zio_set_job_name_source(nullptr);
    parcel_set_session_source(nullptr);
    machine_io_set_project_source(nullptr);
    machine_env_test::TearDown();
  }

  static Json::Value object(const char* text) { return string_to_json(text); }
};

TEST_F(wiring_test, the_media_key_their_counts_by_the_current_job) {
  const auto medium = std::make_shared<CZio>("TubeIn1", "TubeIn1");
  medium->iocap_set(10);
  // With no current job the middle part of the key is "Fake".
  EXPECT_EQ(running_get_int64("TubeIn1.Fake.iocap", 0), 10) << "no job yet";
  job_new(object(R"({"name":"Batch.7","info":{},"qty":1})"));
  medium->iocap_set(50);
  // "Batch.7" appears as "Batch7" in the key. A dot separates the parts of a key, so one inside a
  // name has to go.
  EXPECT_EQ(running_get_int64("TubeIn1.Batch7.iocap", 0), 50);
}

TEST_F(wiring_test, a_new_part_belongs_to_the_current_session) {
  // A part made while no session is current carries -1 as its session id.
  EXPECT_EQ(CParcel().info().sid, -1);
  const std::int64_t session = session_new(object(R"({"name":"S","info":{},"qty":0})"));
  EXPECT_EQ(CParcel().info().sid, session);
}

TEST_F(wiring_test, the_medium_flow_takes_the_device_keys_of_the_current_project) {
  const std::string label = machine_io_label_in_force();
  // Two settings compete: one for the label alone and one for the label with device and sid. The
  // more specific one wins as soon as a current project supplies those two values.
  settings_set_string(join_with_dot({"io", label, "io"}), "Tray-to-Tray");
  settings_set_string(join_with_dot({"io", label, "D1", "X", "io"}), "TapeIn-to-TubeOut");
  EXPECT_EQ(option_machine_io_get(), "Tray-to-Tray");
  // The device "D.1" finds the setting stored under "D1", because its dot is dropped when the key
  // is built.
  project_new(object(R"({"name":"P","info":{"device":"D.1","sid":"X"},"qty":0})"));
  EXPECT_EQ(option_machine_io_get(), "TapeIn-to-TubeOut");
}

// The flow keeps its answer between reads; each way the current project changes shows in the next
// read, also those that write no setting (a reset, an open) and those made on another thread.
TEST_F(wiring_test, the_medium_flow_follows_every_change_of_the_current_project) {
  const std::string label = machine_io_label_in_force();
  settings_set_string(join_with_dot({"io", label, "io"}), "Tray-to-Tray");
  settings_set_string(join_with_dot({"io", label, "D1", "X", "io"}), "TapeIn-to-TubeOut");
  // A setting for a device without a sid. It answers for P2, which has none, and also for the
  // project with device D2 and sid Y: nothing is stored for that pair, so the lookup falls back to
  // the device and gives "TubeIn-to-Tray".
  settings_set_string(join_with_dot({"io", label, "D2", "io"}), "TubeIn-to-Tray");
  struct step {
    const char* what;
    std::function<void()> change;
    const char* flow;
  };
  // The steps build on each other and must stay in this order. Opening the last project, for
  // example, brings back P1 after the first reset, but P2 after the reset made on the other
  // thread.
  const step steps[] = {
      {"no project", [] {}, "Tray-to-Tray"},
      {"a project made", [] { project_new(object(R"({"name":"P1","info":{"device":"D1","sid":"X"},"qty":0})")); },
       "TapeIn-to-TubeOut"},
      {"the project dropped", [] { project_reset(); }, "Tray-to-Tray"},
      {"the last project opened", [] { project_open(); }, "TapeIn-to-TubeOut"},
      {"another project made", [] { project_new(object(R"({"name":"P2","info":{"device":"D2"},"qty":0})")); },
       "TubeIn-to-Tray"},
      {"dropped on another thread", [] { std::thread([] { project_reset(); }).join(); }, "Tray-to-Tray"},
      {"opened on another thread", [] { std::thread([] { project_open(); }).join(); }, "TubeIn-to-Tray"},
      {"the first made again with the keys of the second",
       [] { project_new(object(R"({"name":"P1","info":{"device":"D2","sid":"Y"},"qty":0})")); }, "TubeIn-to-Tray"},
      {"and with its own keys", [] { project_new(object(R"({"name":"P1","info":{"device":"D1","sid":"X"},"qty":0})")); },
       "TapeIn-to-TubeOut"},
      {"the flow of its keys set",
       [&label] { settings_set_string(join_with_dot({"io", label, "D1", "X", "io"}), "TubeIn-to-TapeOut"); },
       "TubeIn-to-TapeOut"},
      {"the label's flow set, which its keys outweigh",
       [&label] { settings_set_string(join_with_dot({"io", label, "io"}), "TapeIn-to-Tray"); }, "TubeIn-to-TapeOut"},
      {"and the label's flow, once no project is current", [] { project_reset(); }, "TapeIn-to-Tray"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    // Read twice on purpose: the first read has to notice the change, the second has to give the
    // same answer when nothing has changed since.
    EXPECT_EQ(option_machine_io_get(), s.flow);
    EXPECT_EQ(option_machine_io_get(), s.flow);
  }
}

}  // namespace
