// The "other" family's record and machine routes over HTTP on the simulated machine: the current
// job, project and session, the machine information and the configuration.
#include "actions_fixture.h"

#include "base/json_utils.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "store/config.h"
#include "store/identity.h"

#include <string>

namespace {

class other_api_test : public api_actions_test {
protected:
  http_answer get(const std::string& path) {
    return http_exchange(machine->api_port(), http_get_request("/api/v3/json/other" + path));
  }
};

TEST_F(other_api_test, each_record_route_answers_its_own_current_record_or_null) {
  sim_machine& sim = start();
  for (const char* path : {"/job/conf", "/project/conf", "/session/conf"}) {
    const http_answer none = get(path);
    EXPECT_EQ(none.status_line, "HTTP/1.1 200 OK") << path;
    EXPECT_EQ(none.header("Content-Type"), "application/json") << path;
    EXPECT_EQ(none.body, "null") << path;
  }
  job_new(string_to_json(R"({"name": "J1", "qty": 100, "info": {"lot": 3}})"));
  project_new(string_to_json(R"({"name": "P1", "qty": 10, "info": {}})"));
  session_new(string_to_json(R"({"name": "S1", "qty": 1, "info": {}})"));
  EXPECT_EQ(get("/job/conf").body, json_to_string(this_job_json()));
  EXPECT_EQ(string_to_json(get("/job/conf").body)["name"].asString(), "J1");
  EXPECT_EQ(string_to_json(get("/project/conf").body)["name"].asString(), "P1");
  EXPECT_EQ(string_to_json(get("/session/conf").body)["name"].asString(), "S1");
  EXPECT_EQ(get("/session/conf").body, json_to_string(session_info_json()));
  EXPECT_EQ(sim.log_count("\nUrl: /api/v3/json/other/job/conf\n"), 3u) << "every exchange is logged";
}

TEST_F(other_api_test, the_machine_information_and_the_configuration) {
  start();
  EXPECT_EQ(get("/machine/info").body, machine_info_s());
  const Json::Value configuration = string_to_json(get("/configs").body);
  EXPECT_EQ(configuration, conf_to_json());
  EXPECT_EQ(configuration["comizoa_mounted"].asString(), "fake");
}

}  // namespace
