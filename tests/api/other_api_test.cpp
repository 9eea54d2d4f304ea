// The "other" family's record, machine and root routes over HTTP on the simulated machine: the
// current job, project and session, the machine information, the configuration, and the root
// routes that answer once the job has ended.
#include "actions_fixture.h"

#include "base/json_utils.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "store/config.h"
#include "store/identity.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Asks the routes over HTTP and compares the answers with what the program's own functions return
// in the same process. Each test calls start() before its first request, since get() takes the
// port from the running machine. The last test keeps several connections open at once to tell
// requests that wait for the job from those answered beside it.
class other_api_test : public api_actions_test {
protected:
  http_answer get(const std::string& path) {
    return http_exchange(machine->api_port(), http_get_request("/api/v3/json/other" + path));
  }
};

TEST_F(other_api_test, each_record_route_answers_its_own_current_record_or_null) {
  sim_machine& sim = start();
  // With no record made yet, a route answers 200 with a JSON null and not an error.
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
  // One request in the loop and two after job_new make three. The line feeds on both sides of the
  // pattern keep longer paths from being counted.
  EXPECT_EQ(sim.log_count("\nUrl: /api/v3/json/other/job/conf\n"), 3u) << "every exchange is logged";
}

TEST_F(other_api_test, the_machine_information_and_the_configuration) {
  start();
  EXPECT_EQ(get("/machine/info").body, machine_info_s());
  const Json::Value configuration = string_to_json(get("/configs").body);
  // Compared as parsed values, so the spacing of the body does not matter.
  EXPECT_EQ(configuration, conf_to_json());
  EXPECT_EQ(configuration["comizoa_mounted"].asString(), "fake");
}

// The job thread is held by a test job; the server answers others, a stop included, meanwhile.
TEST_F(other_api_test, the_root_routes_answer_once_the_job_has_ended_while_the_server_serves_on) {
  sim_machine& sim = start();
  // Held in an optional so that reset() can end the job in the middle of the test, while the
  // clients declared below live on.
  std::optional<held_job> job(std::in_place);
  http_connection_client b(sim.api_port());
  http_connection_client root(sim.api_port());
  b.send(http_get_request("/api/v3/json/other/b"));
  root.send(http_post_request("/api/v3/json/other/", "", ""));
  {
    // This client goes out of scope with its request still unanswered; the server has to carry on
    // without it.
    http_connection_client leaving(sim.api_port());
    leaving.send(http_get_request("/api/v3/json/other/c"));
    EXPECT_THROW(leaving.receive(std::chrono::milliseconds(300)), std::runtime_error);
  }
  EXPECT_THROW(b.receive(std::chrono::milliseconds(300)), std::runtime_error) << "pending while the job runs";
  // Uses a connection of its own, so an answer shows that the two waiting requests do not block
  // the server.
  EXPECT_EQ(http_exchange(sim.api_port(), http_get_request("/hello")).body, "Hello World!");
  EXPECT_EQ(get("/options").status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(get("/automatic/machine/stop").body, "true");
  // From here the two waiting requests can be answered; 20 seconds is the longest wait for each,
  // not a fixed delay.
  job.reset();
  EXPECT_EQ(b.receive(std::chrono::seconds(20)).body, R"({"ack":true})");
  EXPECT_EQ(root.receive(std::chrono::seconds(20)).body, R"({"ack":true})");
  EXPECT_EQ(get("/c").body, R"({"ack":true})") << "at once without a job";
  EXPECT_EQ(http_exchange(sim.api_port(), http_get_request("/hello")).body, "Hello World!");
  EXPECT_EQ(get("/").status_line, "HTTP/1.1 404 Not Found") << "\"/\" has POST only";
}

}  // namespace
