#include "base/host.h"
#include "base/model.h"
#include "base/paths.h"
#include "store/config.h"
#include "store/identity.h"
#include "test_env.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace {

class identity_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    select_model("tx50a");
  }
};

TEST_F(identity_test, info_object_in_name_order) {
  set_env("vendor", "");
  conf_init();
  EXPECT_EQ(machine_info_s(),
            R"({"by":"D/C","date":"D/C","distributor":"D/C","manufacturer":"","model":"progent-tx50a"})");
  set_env("vendor", nullptr);
  conf_init();
  EXPECT_EQ(machine_info()["manufacturer"].asString(), "Korvane");
  EXPECT_EQ(machine_vendor(), "Korvane");
}

TEST_F(identity_test, placeholders_are_dc) {
  for (const auto& text : {machine_produced_by(), machine_produced_at(), machine_serial_number(), machine_distributor()})
    EXPECT_EQ(text, "D/C");
}

TEST(identity, host_and_user_names_of_the_system) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(machine_host_name(), host);
  const passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(machine_user_name(), user->pw_name);
}

TEST(identity, start_time_is_kept_until_the_next_start) {
  EXPECT_TRUE(machine_start_time().is_not_a_date_time());
  const auto before = boost::posix_time::microsec_clock::universal_time();
  machine_start();
  const auto after = boost::posix_time::microsec_clock::universal_time();
  const auto started = machine_start_time();
  EXPECT_LE(before, started);
  EXPECT_LE(started, after);
  EXPECT_EQ(machine_start_time(), started);
}

TEST(identity, agent_names_of_the_distributors) {
  ASSERT_EQ(agent_names().size(), 2u);
  for (const std::int32_t code : {5, 6}) {
    ASSERT_EQ(agent_names().count(code), 1u) << code;
    EXPECT_EQ(agent_names().at(code).first.size(), 3u) << code;
    EXPECT_FALSE(agent_names().at(code).second.empty()) << code;
  }
  ASSERT_EQ(machine_agent_code(), 0);
  for (const auto& name_of : {machine_agent_name_short, machine_agent_name_long}) {
    try {
      name_of();
      ADD_FAILURE() << "the standard build has a distributor";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "bad key 0;");
    }
  }
}

}  // namespace
