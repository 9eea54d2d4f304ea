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

namespace {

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
  EXPECT_EQ(running_get_int64("TubeIn1.Fake.iocap", 0), 10) << "no job yet";
  job_new(object(R"({"name":"Batch.7","info":{},"qty":1})"));
  medium->iocap_set(50);
  EXPECT_EQ(running_get_int64("TubeIn1.Batch7.iocap", 0), 50);
}

TEST_F(wiring_test, a_new_part_belongs_to_the_current_session) {
  EXPECT_EQ(CParcel().info().sid, -1);
  const std::int64_t session = session_new(object(R"({"name":"S","info":{},"qty":0})"));
  EXPECT_EQ(CParcel().info().sid, session);
}

TEST_F(wiring_test, the_medium_flow_takes_the_device_keys_of_the_current_project) {
  const std::string label = machine_io_label_in_force();
  settings_set_string(join_with_dot({"io", label, "io"}), "Tray-to-Tray");
  settings_set_string(join_with_dot({"io", label, "D1", "X", "io"}), "TapeIn-to-TubeOut");
  EXPECT_EQ(option_machine_io_get(), "Tray-to-Tray");
  project_new(object(R"({"name":"P","info":{"device":"D.1","sid":"X"},"qty":0})"));
  EXPECT_EQ(option_machine_io_get(), "TapeIn-to-TubeOut");
}

}  // namespace
