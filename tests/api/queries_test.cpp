// The queries over HTTP on the simulated machine: the run-state requests during a job, the
// machine's status and information, the programmer sites with the call statistics, the media,
// slots and nozzles with the flags they write, and the statistics between dates on a real
// sessions8.db.
#include "actions_fixture.h"

#include "base/json_utils.h"
#include "base/paths.h"
#include "machine/zu_registry.h"
#include "machine/zu_socket.h"
#include "media/zio_manual_tray.h"
#include "media/zio_reelin.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "sites/idevice.h"
#include "sites/zu_device.h"
#include "sqlite_file.h"

#include <gmock/gmock.h>
#include <lua.hpp>
#include <opencv2/core/utility.hpp>

#include <set>
#include <string>
#include <vector>

namespace {

// Sends queries to the booted machine and checks either the whole answer text or single members of
// its payload. Tests that depend on a flow or an option pass a setup to start(), which comes
// before any query. State is also changed or read directly, through sites, sockets, nozzles and
// records in the same process, to show that the answers follow it. The statistics tests look into
// the database file as well, to see which rows a query made.
class queries_test : public api_actions_test {
protected:
  // The payload of an answered query.
  Json::Value payload(const std::string& name, const std::string& query_text = "") {
    const http_answer answer = get_query(name, query_text);
    EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK") << name << "?" << query_text << ": " << answer.body;
    // An answer object without a payload member gives a null value here, just as a payload of null
    // does. Tests that must tell them apart compare the whole text with query().
    return string_to_json(answer.body)["payload"];
  }
  // Reads the file with SQL of its own, past the API, so that a wrong answer cannot confirm
  // itself.
  static std::string stored(const std::string& sql) { return sqlite_scalar(path_work() / "sessions8.db", sql); }
};

// The main tray is the manual tray "MT", not the stacker "AT".
const sim_machine_setup manual_tray = configured({}, {{"tray_inf_io", "0"}});

// Expected wherever a flag text cannot be read as 0 or 1. The tests of the flags also compare with
// it to pick out the cases that must change nothing.
const std::string bad_cast = standard_error("bad lexical cast: source type value could not be interpreted as target");

// ---- run state ----------------------------------------------------------------------------------------

TEST_F(queries_test, a_stop_answers_whether_a_job_ran_and_leaves_the_word_set) {
  start();
  EXPECT_EQ(query("machine_stop"), false_answer);
  // The stop above found no job and answered false, yet it set the word to 1. The stop with
  // cleanup further down sets it to 2.
  EXPECT_EQ(query("machine_semaphore"), payload_answer(R"({"semaphore":1})"));
  {
    const held_job job;
    EXPECT_EQ(query("machine_stop"), true_answer);
    EXPECT_EQ(query("bnw_busyp"), true_answer);
    EXPECT_EQ(query("machine_stop_and_cleanup"), true_answer);
    EXPECT_EQ(query("machine_semaphore"), payload_answer(R"({"semaphore":2})"));
    EXPECT_TRUE(payload("bnw_info")["status"].asBool());
    EXPECT_EQ(answer("bnw_info"), refusal("Machine is busy."));
  }
  EXPECT_EQ(query("machine_busyp"), false_answer);
  EXPECT_FALSE(payload("bnw_info")["status"].asBool());
}

// ---- machine status and information -------------------------------------------------------------------

TEST_F(queries_test, a_fresh_machine_is_idle_without_a_last_error) {
  start();
  const Json::Value status = payload("machine_status");
  EXPECT_EQ(status["status"].asString(), "idle");
  EXPECT_TRUE(status.isMember("last_error"));
  EXPECT_TRUE(status["last_error"].isNull());
  EXPECT_EQ(status["model"].asString(), "progent-tx50a");
  // Each site has a member even when its usage is null, so the test asks for the member and not
  // for its value.
  for (const auto& [name, site] : zu_devices()) EXPECT_TRUE(status["usage"].isMember(name)) << name;
  EXPECT_EQ(query("machine_last_error"), null_answer);
  // No record has been made yet; the text is that of an empty optional being read.
  EXPECT_EQ(query("conf_info"), standard_error("Attempted to access the value of an uninitialized optional object."));
}

TEST_F(queries_test, the_errors_between_two_times_refuse_a_time_text_of_another_length) {
  start();
  // A time text needs the 19 characters of "2024-05-01 00:00:00". The date alone has 10 and the
  // one with ".5" has 21, so both are refused. In a query string + stands for a space and %3A for
  // a colon.
  EXPECT_EQ(query("machine_errors", "start=2024-05-01"), refusal("invalid time string."));
  EXPECT_EQ(query("machine_errors", "stop=2024-05-01+00%3A00%3A00.5"), refusal("invalid time string."));
  // A start after the stop is not an error; it gives an empty list.
  EXPECT_EQ(query("machine_errors", "start=2024-06-01+00:00:00&stop=2024-05-01+00:00:00"), payload_answer("[]"));
  EXPECT_TRUE(payload("machine_errors", "start=2024-05-01+00:00:00").isArray());
}

// An option kept for all configurations is stored under its name joined with "&*".
TEST_F(queries_test, option_answers_the_stored_text_of_the_key_as_sent) {
  start(configured({}, {{"io_tray_cols", "12"}}));
  // The bare name finds nothing although the option is set, since the key is looked up as it was
  // sent.
  EXPECT_EQ(query("option", "name=io_tray_cols"), null_answer);
  // %26%2A is "&*" encoded. A plain & would end the parameter there and the key would arrive
  // without its suffix.
  EXPECT_EQ(query("option", "name=io_tray_cols%26%2A"), payload_answer(R"({"value":"12"})"));
}

TEST_F(queries_test, help_about_names_the_libraries_linked) {
  start();
  const Json::Value about = payload("help_about");
  EXPECT_EQ(about["opencv/version"].asString(), cv::getVersionString());
  EXPECT_EQ(about["lua/version"].asString(), LUA_RELEASE);
  // LUA_VERSION is a text such as "Lua 5.4", and the release adds a dot and a number. The prefix
  // with its dot shows that the full release is reported.
  EXPECT_THAT(about["lua/version"].asString(), testing::StartsWith(LUA_VERSION "."));
  EXPECT_EQ(about["machine/model"].asString(), "progent-tx50a");
}

TEST_F(queries_test, machine_info_gives_the_travel_totals) {
  start();
  const Json::Value info = payload("machine_info");
  for (const char* axis : {"xy", "x", "y", "z"}) EXPECT_TRUE(info["mileage"][axis].isNumeric()) << axis;
  EXPECT_TRUE(info["times"]["xy"].isIntegral());
  EXPECT_TRUE(info["times"]["z"].isIntegral());
}

// ---- programmer sites ---------------------------------------------------------------------------------

TEST_F(queries_test, a_site_query_needs_the_name_of_a_site) {
  start();
  // A missing name and an empty one get the same refusal; a name that is given but unknown gets
  // another.
  for (const char* name : {"device_status", "device_opinfo", "device_conf", "device_hwinfo", "device_used", "device_info"}) {
    EXPECT_EQ(query(name), refusal("need device.")) << name;
    EXPECT_EQ(query(name, "name="), refusal("need device.")) << name;
    EXPECT_EQ(query(name, "name=a1"), refusal("wrong device.")) << name;
  }
}

TEST_F(queries_test, a_fresh_site_is_ready_used_without_usage_and_its_sockets_empty) {
  start();
  // The entry is copied, so the name and the pointer to the site stay usable after this statement
  // whatever zu_devices() returns.
  const auto [site_name, site] = *zu_devices().begin();
  const std::string name = "name=" + site_name;
  EXPECT_EQ(query("device_status", name), payload_answer("2"));
  EXPECT_EQ(query("device_used", name), true_answer);
  EXPECT_EQ(query("device_hwinfo", name), null_answer);
  EXPECT_EQ(query("device_conf", name), null_answer);
  EXPECT_EQ(query("device_info", name), null_answer);
  EXPECT_TRUE(payload("machine_usage")[site_name].isNull());
  const Json::Value sockets = payload("device_opinfo", name);
  ASSERT_TRUE(sockets.isMember("S1")) << json_to_string(sockets);
  // The exact text also fixes that an empty socket has no payload member; one appears once a part
  // is loaded.
  EXPECT_EQ(json_to_string(sockets["S1"]), R"({"active":false,"last_result":-1,"used":true})");
}

TEST_F(queries_test, a_socket_with_a_part_shows_the_parcel_id_whole) {
  start();
  const auto [site_name, site] = *zu_devices().begin();
  const auto socket = site->GetSlotMap().at("S1");
  // 5,000,000,000 is above 4,294,967,295, the largest unsigned 32-bit number. Cut to 32 bits it
  // would come back as 705,032,704.
  constexpr std::int64_t beyond_32_bits = 5'000'000'000;
  socket->Load(beyond_32_bits);
  const Json::Value state = payload("device_opinfo", "name=" + site_name)["S1"];
  // Emptied before the checks, so a conversion that throws below does not leave the part in the
  // socket.
  socket->Unload();
  EXPECT_TRUE(state["active"].asBool());
  EXPECT_EQ(state["payload"]["id"].asInt64(), beyond_32_bits);
  EXPECT_EQ(state["payload"]["code"].asInt(), -1);
}

// The use flag of a socket is kept under the layout's name: both reports show the flag of the
// layout in force when they are made, not of the one of an earlier report.
TEST_F(queries_test, the_reports_show_the_socket_flags_of_the_layout_in_force) {
  start();
  const auto [site_name, site] = *zu_devices().begin();
  const std::shared_ptr<CSlot> socket = site->GetSlotMap().at("S1");
  const std::string layout = option_machine_io_model_value();
  // Makes both reports anew at each call, bnw_info first and device_opinfo second, so a flag
  // remembered from an earlier layout would show up in the pair.
  const auto flags = [&] {
    return std::vector<bool>{payload("bnw_info")[site_name]["S1"]["used"].asBool(),
                             payload("device_opinfo", "name=" + site_name)["S1"]["used"].asBool()};
  };
  socket->Use(false);
  EXPECT_THAT(flags(), testing::ElementsAre(false, false));
  // Nothing was stored under this layout's name yet, so the socket counts as used, although it was
  // just switched off under the first name.
  option_machine_io_model_set_value(layout + "x");
  EXPECT_THAT(flags(), testing::ElementsAre(true, true));
  // This switch is kept under the name with the "x". The first name then gets true, and going back
  // to the "x" has to bring the false out again: each name holds its own flag.
  socket->Use(false);
  option_machine_io_model_set_value(layout);
  socket->Use(true);
  EXPECT_THAT(flags(), testing::ElementsAre(true, true));
  option_machine_io_model_set_value(layout + "x");
  EXPECT_THAT(flags(), testing::ElementsAre(false, false));
}

TEST_F(queries_test, the_call_statistics_list_each_kind_apart_and_keep_a_devices_last_1000) {
  start();
  // Calls recorded before this point would otherwise appear in the lists and shift the counts
  // below.
  site_profiles_clear();
  const Json::Value empty = payload("profiler_info");
  // jsoncpp gives member names in sorted order, hence this list. The five kinds are there from the
  // start, each null until a call is recorded.
  EXPECT_EQ(empty.getMemberNames(),
            (std::vector<std::string>{"site_info", "site_ready", "site_ready_to_run", "site_run", "site_status"}));
  for (const std::string& kind : empty.getMemberNames()) EXPECT_TRUE(empty[kind].isNull()) << kind;

  const struct {
    site_operation operation;
    const char* kind;
    const char* device;
  } kinds[] = {{site_operation::status, "site_status", "A1"},
               {site_operation::info, "site_info", "B1"},
               {site_operation::run, "site_run", "C1"},
               {site_operation::ready, "site_ready", "D1"},
               {site_operation::ready_to_run, "site_ready_to_run", "E1"}};
  // Three different numbers go in as 30, 20, 10 and come out as 10, 20, 30, so two that changed
  // places would be noticed.
  for (const auto& k : kinds) site_profile_add(k.operation, k.device, {30, 20, 10});
  const Json::Value each = payload("profiler_info");
  // The doubled braces are fmt's way to write one: for A1 the text is {"A1":[[10,20,30]]}.
  for (const auto& k : kinds) EXPECT_EQ(json_to_string(each[k.kind]), fmt::format(R"({{"{}":[[10,20,30]]}})", k.device));

  // A1 already has one call, with 10 as its first listed number, so these make 1001. The oldest is
  // dropped, which leaves 1 at index 0 and 1000 at index 999.
  for (std::int64_t call = 1; call <= 1000; ++call) site_profile_add(site_operation::status, "A1", {call, call, call});
  const Json::Value calls = payload("profiler_info")["site_status"]["A1"];
  ASSERT_EQ(calls.size(), 1000u);
  EXPECT_EQ(calls[0][0].asInt64(), 1) << "the first call has gone";
  EXPECT_EQ(calls[999][0].asInt64(), 1000);
}

// ---- media, slots and nozzles -------------------------------------------------------------------------

TEST_F(queries_test, io_use_switches_a_medium_by_its_name_and_refuses_a_text_that_is_no_flag) {
  start(manual_tray);
  // The answer is the flag after the change, not a mere success: switching off answers false.
  EXPECT_EQ(query("io_use", "io=MT&use=0"), false_answer);
  EXPECT_EQ(query("io_used", "io=MT"), false_answer);
  // A flag is a 0 or 1 that may have leading zeros and a sign, as boost::lexical_cast reads a
  // bool. %2B is an encoded plus, so "+1" and "001" are true, "-0" and "+000" are false, and "-1",
  // "2" and the words are refused.
  const struct {
    const char* use;
    std::string answer;
  } uses[] = {{"1", true_answer},  {"%2B1", true_answer}, {"001", true_answer}, {"0", false_answer},
              {"-0", false_answer}, {"%2B000", false_answer}, {"true", bad_cast}, {"yes", bad_cast},
              {"2", bad_cast},      {"10", bad_cast},        {"-1", bad_cast}};
  for (const auto& u : uses) {
    // Read anew for each text, since the accepted ones change the flag. The last of those, "+000",
    // leaves it off, so a refused text that was taken as true all the same would show.
    const std::string before = query("io_used", "io=MT");
    const std::string answer = query("io_use", std::string("io=MT&use=") + u.use);
    EXPECT_EQ(answer, u.answer) << u.use;
    if (u.answer == bad_cast) {
      EXPECT_EQ(query("io_used", "io=MT"), before) << u.use << ": the flag is unchanged";
    }
  }
  // The third row has both an unknown medium and a bad flag and gets the medium's refusal, so the
  // medium is looked up before the flag is read. Names are matched by case, and an empty io counts
  // as a missing one.
  const struct {
    const char* query;
    std::string answer;
  } refusals[] = {{"io=Tray&use=1", refusal("io not found.")}, {"io=mt&use=1", refusal("io not found.")},
                  {"io=XYZ&use=yes", refusal("io not found.")}, {"io=MT", refusal("need use.")},
                  {"io=&use=1", refusal("need io.")}};
  for (const auto& r : refusals) EXPECT_EQ(query("io_use", r.query), r.answer) << r.query;
  EXPECT_EQ(query("io_used", "io=Tray"), refusal("io not found."));
  // The first site's name goes through the same queries as the tray's name.
  const std::string site = "io=" + zu_devices().begin()->first;
  EXPECT_EQ(query("io_use", site + "&use=0"), false_answer) << "a site is a medium";
  EXPECT_EQ(query("io_used", site), false_answer);
}

TEST_F(queries_test, the_slot_queries_find_the_medium_then_the_slot) {
  start(manual_tray);
  // The cell's name is taken from the tray itself, so the test does not depend on how cells are
  // named.
  const std::string cell = zu_tray()->GetSlotMap().begin()->first;
  const std::string slot = "io=MT&slot=" + cell;
  EXPECT_EQ(query("slot_used", slot), true_answer);
  EXPECT_EQ(query("slot_use", slot + "&use=0"), false_answer);
  EXPECT_EQ(query("slot_used", slot), false_answer);
  EXPECT_EQ(query("slot_mark_bad", slot + "&bad=1"), false_answer) << "the state before the run copies the mark";
  EXPECT_EQ(query("slot_is_bad", slot), false_answer);
  EXPECT_EQ(query("slot_mark_bad", slot + "&bad=yes"), bad_cast);
  // The rows fix the order of the checks: first that the parameters are there, then the medium,
  // then the slot, then the flag's text. "io=MT&slot=x" gets "need use." although x does not
  // exist, and with "use=yes" added it gets "slot not found." and not the cast error.
  const struct {
    const char* name;
    const char* query;
    std::string answer;
  } refusals[] = {{"slot_use", "slot=x&use=1", refusal("need io.")},
                  {"slot_use", "io=MT&use=1", refusal("need slot.")},
                  {"slot_use", "io=MT&slot=x", refusal("need use.")},
                  {"slot_use", "io=XYZ&slot=x&use=yes", refusal("io not found.")},
                  {"slot_use", "io=MT&slot=x&use=yes", refusal("slot not found.")},
                  {"slot_mark_bad", "io=MT&slot=x", refusal("need bad.")},
                  {"slot_is_bad", "io=MT&slot=x", refusal("slot not found.")}};
  for (const auto& r : refusals) EXPECT_EQ(query(r.name, r.query), r.answer) << r.name << "?" << r.query;
}

TEST_F(queries_test, a_nozzle_is_named_by_its_name_for_its_flag_and_by_its_place_for_its_offset) {
  start();
  const zu_nozzle_list nozzles = zu_nozzles();
  // Index 1 is read below, so the test stops here with fewer than two nozzles.
  ASSERT_GE(nozzles.size(), 2u);
  const std::string first = query("nozzle_offset");
  EXPECT_EQ(query("nozzle_offset", "nozzle=0"), first);
  // A text without a number counts as place 0 and is not refused, unlike a number out of range.
  EXPECT_EQ(query("nozzle_offset", "nozzle=abc"), first);
  const Json::Value second = payload("nozzle_offset", "nozzle=1");
  EXPECT_EQ(second["_x"].asDouble(), nozzles[1]->GetOffset().x);
  EXPECT_EQ(second["_y"].asDouble(), nozzles[1]->GetOffset().y);
  EXPECT_EQ(query("nozzle_offset", "nozzle=-1"), refusal("invalid nozzle id."));
  // Places run from 0 to size - 1, so the count itself is the first one too large.
  EXPECT_EQ(query("nozzle_offset", "nozzle=" + std::to_string(nozzles.size())), refusal("invalid nozzle id."));
  // "0" is a good place for the offset but no nozzle's name, so the flag query does not find it.
  EXPECT_EQ(query("nozzle_use", "nozzle=0&use=0"), refusal("nozzle not found."));
  EXPECT_EQ(query("nozzle_use", "nozzle=Nozzle1"), refusal("need use."));
  EXPECT_EQ(query("nozzle_use", "nozzle=Nozzle1&use=0"), false_answer);
  EXPECT_EQ(query("nozzle_used", "nozzle=Nozzle1"), false_answer);
  EXPECT_EQ(query("nozzle_used"), refusal("need nozzle."));
}

TEST_F(queries_test, cell_pos_answers_a_cell_of_tape_feeder_1_and_null_for_what_it_cannot_find) {
  sim_machine_setup setup;
  setup.flow = "TapeIn-to-Tray";
  start(setup);
  const auto cell = zu_reelin1()->GetSlotMap().at("Cell1");
  // The name joins the feeder and its cell with an underscore; the feeder's own map knows the cell
  // as "Cell1".
  const Json::Value position = payload("cell_pos", "cell=TapeIn1_Cell1");
  EXPECT_EQ(position["x"].asDouble(), cell->x);
  EXPECT_EQ(position["y"].asDouble(), cell->y);
  EXPECT_EQ(position["z"].asDouble(), cell->z);
  // A name without a cell, an unknown cell, another feeder and a tube all give null. Only a
  // missing parameter is refused.
  for (const char* other : {"Tray", "Tray_X", "TapeIn2_Cell1", "TubeIn1_Cell1"})
    EXPECT_EQ(query("cell_pos", std::string("cell=") + other), null_answer) << other;
  EXPECT_EQ(query("cell_pos"), refusal("need cell."));
}

TEST_F(queries_test, io_label_answers_both_options) {
  start();
  const Json::Value label = payload("io_label");
  EXPECT_EQ(label["machine_io_label"].asString(), "S1");
  EXPECT_TRUE(label["machine_io_model"].isString());
}

// ---- statistics ---------------------------------------------------------------------------------------

TEST_F(queries_test, the_days_without_parameters_are_the_12_before_today_an_empty_range_none) {
  sim_machine& sim = start();
  EXPECT_EQ(payload("statistics_days").size(), 12u);
  EXPECT_EQ(payload("statistics_hours").size(), 24u);
  // The stop is not part of the range: equal times hold no day, and one second more touches one.
  EXPECT_EQ(query("statistics_days", "start=2024-01-05+10:00:00&stop=2024-01-05+10:00:00"), payload_answer("[]"));
  EXPECT_EQ(payload("statistics_days", "start=2024-01-05+10:00:00&stop=2024-01-05+10:00:01").size(), 1u);
  EXPECT_EQ(query("statistics_days", "start=2024-01-05+10:00:00Z"), refusal("invalid time string."));
  // The Z is part of the text sent, and no other request here has it, so the pattern counts this
  // request alone.
  EXPECT_EQ(sim.log_count("days_get: between: 2024-01-05 10:00:00Z and "), 1u) << "written before the check";
  EXPECT_EQ(query("statistics_days", "start="), query("statistics_days")) << "an empty start is none";
}

TEST_F(queries_test, a_single_period_takes_any_time_the_parser_reads_and_makes_its_row_once) {
  start();
  // "2024-1-5 10:00:00" has 17 characters and would fail the length check of the ranges; a single
  // period goes by what the parser can read.
  const Json::Value row = payload("statistics_day", "when=2024-1-5+10:00:00");
  EXPECT_EQ(row["pass"].asInt(), 0);
  EXPECT_TRUE(row["counter"].isNull());
  // Asking for the day has put its row into the file, even with nothing counted.
  EXPECT_EQ(stored("SELECT count(*) FROM counter_daily WHERE rowid = " + row["rowid"].asString() + ";"), "1");
  // Another time of the same day has to find that row by its rowid and not make a second one.
  EXPECT_EQ(payload("statistics_day", "when=2024-01-05+23:59:59")["rowid"], row["rowid"]);
  EXPECT_EQ(get_query("statistics_day", "when=2024-13-05+10:00:00").status_line, "HTTP/1.1 501 Internal error.");
}

TEST_F(queries_test, a_range_beyond_the_cap_is_refused_before_any_row_and_months_are_listed_once) {
  start();
  const std::string before = stored("SELECT count(*) FROM counter_hourly;");
  // The range spans about 75 million hours. The equal row count below shows that the refusal came
  // before the table was filled.
  EXPECT_EQ(get_query("statistics_hours", "start=1400-01-01+00:00:00&stop=9999-01-01+00:00:00").status_line,
            "HTTP/1.1 501 Internal error.");
  EXPECT_EQ(stored("SELECT count(*) FROM counter_hourly;"), before);
  // Starts on the 31st, which February and four later months lack. The range gives 11 months, and
  // the set of their clear texts fails the test if stepping from month to month yields one of them
  // twice.
  const Json::Value months = payload("statistics_months", "start=2024-01-31+00:00:00&stop=2024-12-31+00:00:00");
  std::set<std::string> clears;
  for (const Json::Value& month : months) clears.insert(month["clear"].asString());
  EXPECT_EQ(months.size(), 11u);
  EXPECT_EQ(clears.size(), 11u);
}

TEST_F(queries_test, a_record_id_is_the_leading_number_of_its_text) {
  start();
  // Twelve jobs are needed for an id of two digits: if only the first digit were read, "12abc"
  // would find another job.
  for (int n = 1; n <= 12; ++n) job_new(string_to_json(fmt::format(R"({{"name": "J{}", "qty": 1, "info": {{}}}})", n)));
  const std::int64_t twelfth = 12;
  // Makes sure that the row exists before its id is asked for, so a failure below speaks of the
  // parsing and not of a missing job.
  ASSERT_TRUE(job_get(twelfth).isObject());
  EXPECT_EQ(payload("statistics_job_info", "id=12abc")["rowid"].asInt64(), twelfth);
  // std::stoll stops at the first character that is no digit, which is why "12abc" passes; with no
  // digit at all it throws, and its text is the answer.
  EXPECT_EQ(query("statistics_job_info", "id=abc"), standard_error("invalid stoll argument"));
  EXPECT_EQ(query("statistics_job_info", "id=99999"), null_answer);
  EXPECT_EQ(payload("statistics_job_info")["name"].asString(), "J12") << "without an id the current job";
}

// The current session is shown with the current project and job, one found by id or listed with
// the rows its "pid" and "jid" name: the session's project is its project's row even where a job
// row has the project's rowid.
TEST_F(queries_test, a_session_comes_with_its_own_project_and_job) {
  start();
  EXPECT_EQ(query("statistics_session_info"), null_answer);
  std::int64_t pid = 0;
  std::int64_t jid = 0;
  for (int n = 1; n <= 3; ++n) {
    const std::int64_t project = project_new(string_to_json(fmt::format(R"({{"name": "P{}", "qty": 1, "info": {{}}}})", n)));
    // The session gets the second project but the third job, so the two ids differ. Looking up the
    // project by the job's id would give P3, and taking the current one would give P4; only the
    // right lookup gives P2.
    if (n == 2) pid = project;
    jid = job_new(string_to_json(fmt::format(R"({{"name": "J{}", "qty": 1, "info": {{}}}})", n)));
  }
  // Makes the current project another one than the session's own, which tells the answer without
  // an id from the one with it.
  project_new(string_to_json(R"({"name": "P4", "qty": 1, "info": {}})"));
  // With equal ids a lookup by the wrong one would pass unnoticed, so the test stops here.
  ASSERT_NE(pid, jid);
  const std::int64_t sid = session_new(
      string_to_json(fmt::format(R"({{"name": "S1", "qty": 1, "info": {{}}, "pid": {}, "jid": {}}})", pid, jid)));
  // Without an id the session's pid is not followed: the project shown is P4, though the pid names
  // P2.
  const Json::Value current = payload("statistics_session_info");
  EXPECT_EQ(current["name"].asString(), "S1");
  EXPECT_EQ(current["project"]["name"].asString(), "P4") << "the current project";
  EXPECT_EQ(current["job"]["name"].asString(), "J3");
  const Json::Value by_id = payload("statistics_session_info", "id=" + std::to_string(sid));
  const Json::Value listed = payload("statistics_sessions");
  ASSERT_EQ(listed.size(), 1u);
  // The session found by its id and the one from the list must both carry the rows it points to.
  for (const Json::Value& session : {by_id, listed[0]}) {
    EXPECT_EQ(session["project"]["rowid"].asInt64(), pid);
    EXPECT_EQ(session["project"]["name"].asString(), "P2");
    EXPECT_EQ(session["job"]["rowid"].asInt64(), jid);
    EXPECT_EQ(session["job"]["name"].asString(), "J3");
  }
  EXPECT_EQ(query("statistics_session_info", "id=" + std::to_string(sid + 100)), null_answer);
  EXPECT_EQ(payload("conf_info")["project"], Json::Value(Json::objectValue)) << "the project's info as given";
}

}  // namespace
