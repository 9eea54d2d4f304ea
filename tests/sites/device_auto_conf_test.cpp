#include "base/json_utils.h"
#include "options/options.h"
#include "records/project.h"
#include "sites/device_auto_conf.h"
#include "sites_fixture.h"

#include <string>

class device_auto_conf_test : public sites_test {
protected:
  void start_model(const std::string& model) {
    start(model, {}, true);
    option_machine_io_label_set_value("before");
    option_machine_io_model_set_value("S1");
  }

  // The options and the current project's name after the call, with the refusal it raised.
  std::string applied(const device_conf_t& conf) {
    const std::string refusal = refusal_of([&] { apply_device_conf(conf); });
    const auto project = this_project_info();
    return refusal + " | " + option_machine_io_label_value() + " " + option_machine_io_model_value() + " " +
           (project ? project->name : std::string());
  }
};

TEST_F(device_auto_conf_test, only_the_layouts_of_the_model_are_taken) {
  const struct {
    const char* model;
    const char* mode;
    std::string outcome;
  } cases[] = {
      {"tx50ex", "M4", "accepted | GANG-4 adapter M4 job-7"},
      {"tx50x", "M1", "accepted | GANG-4 adapter M1 job-7"},
      {"tx50ex", "S4", "1 Unrecognized device layout mode: (S4). | before S1 "},
      {"tx50", "M4", "1 Unrecognized device layout mode: (M4). | before S1 "},
      {"tx50", "H2", "accepted | GANG-4 adapter H2 job-7"},
      {"tx30", "V4", "accepted | GANG-4 adapter V4 job-7"},
      {"tx50a", "s8", "1 Unrecognized device layout mode: (s8). | before S1 "},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string(each.model) + " " + each.mode);
    start_model(each.model);
    EXPECT_EQ(applied({{"mode", each.mode}, {"mode_raw", "GANG-4"}, {"name", "GANG-4 adapter"}, {"sid", "job-7"},
                       {"quantity", "25"}}),
              each.outcome);
    db_s_close();
    db_settings_close();
  }
  db_s_init();
}

TEST_F(device_auto_conf_test, the_project_holds_the_whole_configuration_and_the_server_quantity) {
  start_model("tx50a");
  EXPECT_EQ(applied({{"mode", "S8"}, {"mode_raw", "S8"}, {"sid", "lot-1"}, {"adapter:0", "AD-33"}, {"quantity", "120"}}),
            "accepted | before S8 lot-1");
  const Json::Value project = this_project_json();
  EXPECT_EQ(json_to_string(project["info"]),
            R"({"adapter:0":"AD-33","mode":"S8","mode_raw":"S8","quantity":"120","sid":"lot-1"})");
  EXPECT_EQ(json_to_string(project["qty"]), R"({"ctrl":0,"qty":120})");
}

TEST_F(device_auto_conf_test, without_a_quantity_the_project_plans_none_and_missing_names_are_null) {
  start_model("tx50a");
  EXPECT_EQ(applied({{"mode", "S4"}}), "accepted | before S4 ");
  const Json::Value project = this_project_json();
  EXPECT_EQ(json_to_string(project["qty"]), R"({"ctrl":0,"qty":0})");
  EXPECT_EQ(json_to_string(project["info"]), R"({"adapter:0":null,"mode":"S4","sid":null})");
}

TEST_F(device_auto_conf_test, a_configuration_the_machine_cannot_take_changes_no_option) {
  start_model("tx50a");
  const struct {
    device_conf_t conf;
    std::string refusal;
  } cases[] = {
      {{{"name", "x"}, {"sid", "y"}}, "1 Empty device layout mode."},
      {{{"mode", "S8"}, {"name", "x"}, {"quantity", "-1"}}, "1 Bad quantity from the device server: (-1)."},
      {{{"mode", "S8"}, {"name", "x"}, {"quantity", "12 pcs"}}, "1 Bad quantity from the device server: (12 pcs)."},
      {{{"mode", "S8"}, {"name", "x"}, {"quantity", "1.5"}}, "1 Bad quantity from the device server: (1.5)."},
      {{{"mode", "S8"}, {"name", "x"}, {"quantity", ""}}, "1 Bad quantity from the device server: ()."},
      {{{"mode", "S8"}, {"name", "x"}, {"quantity", "2147483648"}},
       "1 Bad quantity from the device server: (2147483648)."},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.refusal);
    EXPECT_EQ(applied(each.conf), each.refusal + " | before S1 ");
  }
}
