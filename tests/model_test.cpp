#include "model.h"
#include "test_env.h"

#include <boost/filesystem/operations.hpp>

#include <stdexcept>

namespace {

class model_test : public temp_env_test {
protected:
  void select(const std::string& executable) {
    machine_set_executable("/opt/zubal/bin/" + executable);
    machine_code_init();
  }
};

struct selection_case {
  const char* executable;
  const char* txany;  // null: TXANY unset
  int id;
};

TEST_F(model_test, executable_name_selects_the_model) {
  const selection_case cases[] = {
      {"tx30", nullptr, 6},          {"tx50a_cpk", nullptr, 30}, {"txany", nullptr, 30},
      {"txany", "tx20", 8},          {"txany_cpk", "tx50e", 23}, {"tx50ex", nullptr, 24},
      {"tx20m.exe", nullptr, 9},
  };
  for (const auto& c : cases) {
    set_env("TXANY", c.txany);
    select(c.executable);
    EXPECT_EQ(machine_code(), c.id) << c.executable;
  }
}

TEST_F(model_test, unknown_names_are_refused_with_the_key) {
  const selection_case cases[] = {
      {"TX50A", nullptr, 0}, {"mytxany", nullptr, 0}, {"tx10", nullptr, 0}, {"txany", "TX20", 0}, {"txany", "", 0},
  };
  const std::string expected[] = {"bad key TX50A;", "bad key mytxany;", "bad key tx10;", "bad key TX20;", "bad key ;"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    set_env("TXANY", cases[i].txany);
    try {
      select(cases[i].executable);
      ADD_FAILURE() << cases[i].executable << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), expected[i]);
    }
  }
}

TEST_F(model_test, key_forms_of_the_selected_model) {
  select("tx50ex");
  EXPECT_EQ(machine_code_s(), "50ex");
  EXPECT_EQ(machine_model(), "progent-tx50ex");
  EXPECT_EQ(machine_model_s(), "-tx50ex");
  EXPECT_EQ(machine_exec(), "tx50ex");
  EXPECT_EQ(machine_model_norm(), "progent-tx50ex");
}

TEST(model_tables, sizes_and_rows) {
  EXPECT_EQ(model_key_ids().size(), 18u);
  EXPECT_EQ(model_short_keys().size(), 9u);
  EXPECT_EQ(model_long_keys().size(), 9u);
  EXPECT_EQ(model_long_keys().at(6), "progent-tx30");
  EXPECT_EQ(model_short_keys().at(31), "70");
}

}  // namespace
