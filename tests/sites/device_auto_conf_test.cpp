/*
 * Checks how a device server's configuration becomes the machine's adapter label, its layout and
 * the current project. The first fixture hands a member map straight to apply_device_conf; the
 * second lets device_auto_conf fetch the members from a simulated server and also counts the begin
 * and end signals around the fetch. Both set the options to "before" and "S1" after the start, so
 * a refused configuration shows up as those two values still standing. Most outcomes are compared
 * as one string: the refusal or "accepted", a bar, then label and layout, with the project's name
 * added in the first fixture.
 */
#include "base/json_utils.h"
#include "options/options.h"
#include "records/project.h"
#include "sites/device_auto_conf.h"
#include "sites/zu_device.h"
#include "base/signals.h"
#include "device_server.h"
#include "sites_fixture.h"

#include <fmt/format.h>

#include <atomic>
#include <cctype>
#include <mutex>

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
    // The call has to finish before the options are read: they are sampled after any refusal, so a
    // change made ahead of the throw would show in the result.
    const std::string refusal = refusal_of([&] { apply_device_conf(conf); });
    const auto project = this_project_info();
    // Without a project the name is empty but the space before it stays, which is why refused
    // outcomes end in "before S1 " with a trailing blank.
    return refusal + " | " + option_machine_io_label_value() + " " + option_machine_io_model_value() + " " +
           (project ? project->name : std::string());
  }
};

// Label, layout and project name come from name, mode and sid, in that order. M4 passes on tx50ex
// but not on tx50, and S4 is refused on tx50ex. The lower-case s8 is refused on tx50a although S8
// is accepted there in the next test, so the comparison respects case.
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
    // Each pass starts another model, so the databases of this one are closed first.
    db_s_close();
    db_settings_close();
  }
  // The last pass ended with db_s_close, so db_s_init runs once more before the fixture is torn
  // down.
  db_s_init();
}

TEST_F(device_auto_conf_test, the_project_holds_the_whole_configuration_and_the_server_quantity) {
  start_model("tx50a");
  // No name is given, so the label keeps "before"; the project still gets its name from sid.
  EXPECT_EQ(applied({{"mode", "S8"}, {"mode_raw", "S8"}, {"sid", "lot-1"}, {"adapter:0", "AD-33"}, {"quantity", "120"}}),
            "accepted | before S8 lot-1");
  const Json::Value project = this_project_json();
  // The quantity stays the text "120" in info, as the server sent it, while qty carries it as the
  // number 120.
  EXPECT_EQ(json_to_string(project["info"]),
            R"({"adapter:0":"AD-33","mode":"S8","mode_raw":"S8","quantity":"120","sid":"lot-1"})");
  EXPECT_EQ(json_to_string(project["qty"]), R"({"ctrl":0,"qty":120})");
}

TEST_F(device_auto_conf_test, without_a_quantity_the_project_plans_none_and_missing_names_are_null) {
  start_model("tx50a");
  EXPECT_EQ(applied({{"mode", "S4"}}), "accepted | before S4 ");
  const Json::Value project = this_project_json();
  EXPECT_EQ(json_to_string(project["qty"]), R"({"ctrl":0,"qty":0})");
  // Only adapter:0 and sid are filled in as null when absent; name, mode_raw and quantity simply
  // do not appear.
  EXPECT_EQ(json_to_string(project["info"]), R"({"adapter:0":null,"mode":"S4","sid":null})");
}

// An absent quantity counts as 0, but one that is present must be a whole non-negative int. An
// empty text, trailing characters and a fraction are therefore refused, and so is 2147483648, one
// more than the largest 32-bit int.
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
  // The model is started once for all cases. That works only because no case may change an option:
  // a label "x" let through by one would also spoil the outcomes after it.
  for (const auto& each : cases) {
    SCOPED_TRACE(each.refusal);
    EXPECT_EQ(applied(each.conf), each.refusal + " | before S1 ");
  }
}

// ---- against the simulated device server ----

namespace {

// The text as a query value: every byte but letters and digits as %XX.
std::string query_value(const std::string& text) {
  std::string encoded;
  // The byte is taken as unsigned because isalnum is undefined for negative values. As an example,
  // {"a becomes %7B%22a, so quotes, braces and ampersands in a JSON body cannot break up the
  // query.
  for (const unsigned char c : text) {
    if (std::isalnum(c)) encoded += static_cast<char>(c);
    else encoded += fmt::format("%{:02X}", c);
  }
  return encoded;
}

}  // namespace

TEST_F(device_auto_conf_test, a_fetch_that_answers_a_code_is_refused_before_the_label_is_looked_at) {
  start_model("tx50a");
  // With the label empty both checks would refuse, so the message tells which of them ran first.
  option_machine_io_label_set_value("");
  for (const int code : {3, -1})
    EXPECT_EQ(refusal_of([code] { device_auto_conf_checked([code] { return code; }); }),
              "1 Failed to fetch remote progent-ng configuration, with code(" + std::to_string(code) + ")");
  const auto fetched = [] { return 0; };
  EXPECT_EQ(refusal_of([&] { device_auto_conf_checked(fetched); }), "1 There isn't adapter label.");
  option_machine_io_label_set_value("ADP-1");
  EXPECT_EQ(refusal_of([&] { device_auto_conf_checked(fetched); }), "accepted");
}

// Runs the whole fetch against a device server of its own. Each test may call fetched() again only
// after setting both counters back to zero, since it waits for exactly one begin and one end.
class device_auto_conf_server_test : public sites_test {
protected:
  void start_model(const std::string& model) {
    set_env("pgng_uri", server.uri().c_str());
    start(model, {}, true);
    option_machine_io_label_set_value("before");
    option_machine_io_model_set_value("S1");
    begins = ends = 0;
    // Assigning to a scoped_connection drops the connection it held before, so a repeated
    // start_model does not count a signal twice.
    m_begin = sig_device_conf_begin.connect([this] { ++begins; });
    m_end = sig_device_conf_end.connect([this] { ++ends; });
  }
  // The server answers its configuration with exactly these members.
  void serve_conf(const std::string& json) { server.control("answer?to=conf&body=" + query_value(json)); }

  // The options after the fetch and what it raised; once both signals have come.
  std::string fetched() {
    const std::string refusal = refusal_of([] { EXPECT_EQ(device_auto_conf(), 0); });
    // The signals may arrive after device_auto_conf has returned or thrown, hence the wait and the
    // atomic counters. They are expected for a refused configuration too.
    EXPECT_TRUE(eventually([&] { return begins == 1 && ends == 1; })) << begins << " " << ends;
    return refusal + " | " + option_machine_io_label_value() + " " + option_machine_io_model_value();
  }

  device_server_run server;
  std::atomic<int> begins{0};
  std::atomic<int> ends{0};
  // Declared after the counters, so the connections are destroyed first and no new signal reaches
  // counters that are gone.
  boost::signals2::scoped_connection m_begin;
  boost::signals2::scoped_connection m_end;
};

TEST_F(device_auto_conf_server_test, a_gang_layout_is_taken_only_where_the_model_carries_it) {
  const struct {
    const char* model;
    std::string outcome;
  } cases[] = {
      {"tx50ex", "accepted | ADP-4 M4"},
      {"tx50", "1 Unrecognized device layout mode: (M4). | before S1"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.model);
    server.control("reset");
    // The server is told GANG-4, its own name for the layout; the option ends up as M4 on tx50ex,
    // and the refusal on tx50 also quotes M4.
    server.control("conf?mode=GANG-4&name=ADP-4&sid=lot-9&quantity=40");
    start_model(each.model);
    EXPECT_EQ(fetched(), each.outcome);
    m_begin.disconnect();
    m_end.disconnect();
    db_s_close();
    db_settings_close();
  }
  db_s_init();
}

TEST_F(device_auto_conf_server_test, the_members_the_server_leaves_out) {
  start_model("tx50ex");
  serve_conf(R"({"name": "ADP-2", "sid": "lot-3"})");
  EXPECT_EQ(fetched(), "1 Empty device layout mode. | before S1");

  // The refused fetch above already raised both signals; without this reset the next fetched()
  // would see two of each and fail its wait.
  begins = ends = 0;
  serve_conf(R"({"mode": "GANG-2", "sid": "lot-3"})");
  // GANG-2 becomes M2, and the label stays "before" because the server sent no name.
  EXPECT_EQ(fetched(), "accepted | before M2");
  const Json::Value project = this_project_json();
  EXPECT_EQ(project["name"].asString(), "lot-3");
  EXPECT_EQ(json_to_string(project["qty"]), R"({"ctrl":0,"qty":0})");
  EXPECT_EQ(project["info"]["mode_raw"].asString(), "GANG-2");
}

TEST_F(device_auto_conf_server_test, a_server_that_fails_still_ends_the_fetch) {
  start_model("tx50a");
  server.control("answer?to=conf&status=500&body=down");
  const std::string outcome = fetched();
  // rfind with position 0 finds a match only at the very start, so this checks the leading code
  // and leaves the rest of the message open.
  EXPECT_EQ(outcome.rfind("6 ", 0), 0u) << outcome;
  EXPECT_NE(outcome.find("| before S1"), std::string::npos) << outcome;
}

TEST_F(device_auto_conf_server_test, the_notices_are_heard_in_the_order_they_were_posted) {
  start_model("tx50a");
  std::mutex heard_mutex;
  std::string heard;
  const auto hear = [&](char notice) {
    // The slots run on other threads than the test, so the text is guarded by the mutex both here
    // and where it is read.
    const std::lock_guard lock(heard_mutex);
    heard += notice;
  };
  const boost::signals2::scoped_connection begin = sig_device_conf_begin.connect([&] { hear('b'); });
  const boost::signals2::scoped_connection end = sig_device_conf_end.connect([&] { hear('e'); });
  // Posted back to back, many times: the pool's threads would take a pair's two notices at once.
  constexpr int fetches = 500;
  for (int i = 0; i < fetches; ++i) {
    post_device_conf_begin();
    post_device_conf_end();
  }
  const auto all_heard = [&] {
    const std::lock_guard lock(heard_mutex);
    // 500 pairs make 1000 notices. Only the number is awaited; the order is compared afterwards,
    // so a swapped pair fails with the text shown instead of running into the time limit.
    return heard.size() == 2 * fetches;
  };
  ASSERT_TRUE(eventually(all_heard));
  std::string expected;
  for (int i = 0; i < fetches; ++i) expected += "be";
  const std::lock_guard lock(heard_mutex);
  EXPECT_EQ(heard, expected);
}
