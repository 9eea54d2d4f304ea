#include "media/zio_automatic_tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct token_case {
  const char* text;
  std::vector<std::string> tokens;
};

TEST(split_step_tokens, digit_runs_stay_whole_and_every_other_character_stands_alone) {
  const token_case cases[] = {
      {"H10L", {"H", "10", "L"}},
      {"H 250, L", {"H", " ", "250", ",", " ", "L"}},
      {"h500l", {"h", "500", "l"}},
      {"X100", {"X", "100"}},
      {"", {}},
      {"100", {"100"}},
      {"99999999999", {"99999999999"}},           // too large for a pause, but one token
      {"H10L20H", {"H", "10", "L", "20", "H"}},
      {"HL", {"H", "L"}},
      {"\t5\t", {"\t", "5", "\t"}},
      {"-5", {"-", "5"}},                          // a sign is no part of a number
      {"1.5", {"1", ".", "5"}},
      {"007", {"007"}},
      {"\xc2\xb5", {"\xc2", "\xb5"}},              // a byte at a time, whatever it encodes
  };
  for (const auto& c : cases) EXPECT_EQ(split_step_tokens(c.text), c.tokens) << '"' << c.text << '"';
}

}  // namespace

#include "base/signals.h"
#include "media_fixture.h"

#include <stdexcept>

namespace {

constexpr cmm_long ready_input = 30;     // automatictray_ready_i of tx50a
constexpr cmm_long exchange_output = 31;  // automatictray_xchg_o of tx50a

TEST(read_step_text, pauses_and_levels_in_order_and_nothing_else) {
  using kind = step_action::kind;
  const auto steps = read_step_text("h007, L 2147483647x");
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].what, kind::high);
  EXPECT_EQ(steps[1].what, kind::pause);
  EXPECT_EQ(steps[1].milliseconds, 7);
  EXPECT_EQ(steps[2].what, kind::low);
  EXPECT_EQ(steps[3].what, kind::pause);
  EXPECT_EQ(steps[3].milliseconds, 2147483647);
}

class automatic_tray_test : public media_test {
protected:
  void SetUp() override {
    media_test::SetUp();
    m_messages = sig_machine_message.connect([this](const std::string& text) { messages.push_back(text); });
    tray = std::make_shared<CAutoTray>("AT", "Tray");
    tray->Open();
    tray->Reset();
  }

  void TearDown() override {
    m_messages.disconnect();
    media_test::TearDown();
  }

  static void set_ready(cmm_long state) { comizoa_sim::control().set_input(ready_input, state); }

  // The card's calls from now on, as "name(arguments)".
  static void record() { comizoa_sim::control().record_calls(true); }
  static std::vector<std::string> calls_of(const std::string& operation) {
    return calls_starting(comizoa_sim::control().take_calls(), operation + "(");
  }

  std::shared_ptr<CAutoTray> tray;
  std::vector<std::string> messages;

private:
  boost::signals2::connection m_messages;
};

TEST_F(automatic_tray_test, a_step_text_drives_the_exchange_output_between_the_step_notifications) {
  const std::vector<std::string> pulse{"cmmDoPutOne(31, 1)", "cmmDoPutOne(31, 0)"};
  const struct {
    const char* text;
    std::vector<std::string> outputs;
  } cases[] = {
      {"H10L", pulse},
      {"h500l", pulse},  // the case of the letters does not count
      {"H 500 L", pulse},  // nor do blanks
      {"L5H", {"cmmDoPutOne(31, 0)", "cmmDoPutOne(31, 1)"}},
      {"X100", {}},  // a pause alone
      {"", {}},
  };
  for (const auto& c : cases) {
    configure_text("automatictray_exchange_steps", c.text);
    signal_recorder<ZIO_SIG> signals(*tray);
    record();
    CAutoTray::parse_exchange_steps(*tray);
    EXPECT_EQ(calls_of("cmmDoPutOne"), c.outputs) << '"' << c.text << '"';
    EXPECT_EQ(signals.codes(), (std::vector<int>{ZIO_SIG_STEP_BEGIN, ZIO_SIG_STEP_END})) << '"' << c.text << '"';
  }
  EXPECT_EQ(log->count("Tray _step_"), std::size(cases));
}

TEST_F(automatic_tray_test, a_step_text_that_does_not_read_drives_nothing) {
  for (const char* text : {"99999999999", "H10L99999999999", "H2147483648L"}) {
    configure_text("automatictray_exchange_steps", text);
    signal_recorder<ZIO_SIG> signals(*tray);
    record();
    try {
      CAutoTray::parse_exchange_steps(*tray);
      ADD_FAILURE() << text << " was performed";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "stol argument out of range") << text;
    }
    EXPECT_EQ(calls_of("cmmDoPutOne"), std::vector<std::string>{}) << text;
    EXPECT_EQ(signals.codes(), std::vector<int>{}) << text;
  }
}

TEST_F(automatic_tray_test, the_tray_is_ready_while_its_input_reads_nonzero) {
  EXPECT_TRUE(autotray_ready_p());  // a simulated machine at rest
  set_ready(0);
  EXPECT_FALSE(autotray_ready_p());
}

TEST_F(automatic_tray_test, a_run_does_not_begin_while_the_stacker_is_not_ready) {
  configure("tray_direction", "code/8");
  set_ready(0);
  EXPECT_EQ(refusal_of([&] { tray->Begin(); }), "1 AutoTray is not ready yet.");
  EXPECT_EQ(tray->Pick_Current()->GetSlotName(), "00:00");

  set_ready(1);
  tray->Begin();
  EXPECT_EQ(tray->Pick_Current()->GetSlotName(), "19:09");
}

TEST_F(automatic_tray_test, an_exchange_fails_after_5001_polls_without_the_stacker_ready) {
  set_ready(0);
  tray->Set_Pick_Next(7);
  signal_recorder<ZIO_SIG> signals(*tray);
  record();
  EXPECT_EQ(refusal_of([&] { tray->eXchng(); }), "1 AutoTray eXchng failed.");
  const auto calls = comizoa_sim::control().take_calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "cmmDiGetOne(30, *)"), 5001);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "cmmDoPutOne(31, 1)"), 1);
  EXPECT_EQ(messages, std::vector<std::string>{"Automatic tray replacing is in progress."});
  EXPECT_EQ(signals.codes(), (std::vector<int>{ZIO_SIG_STEP_BEGIN, ZIO_SIG_STEP_END}));
  EXPECT_EQ(tray->Get_Pick_Next(), 7u);
}

TEST_F(automatic_tray_test, an_exchange_ends_at_the_first_poll_that_finds_the_stacker_ready) {
  set_ready(0);
  // The stacker reports ready again once the first poll has found it busy.
  comizoa_sim::control().set_input_after(comizoa_entry::cmmDiGetOne, ready_input, 1);
  record();
  EXPECT_EQ(refusal_of([&] { tray->eXchng(); }), "accepted");
  EXPECT_EQ(calls_of("cmmDiGetOne"), (std::vector<std::string>{"cmmDiGetOne(30, *)", "cmmDiGetOne(30, *)"}));
  EXPECT_EQ(messages, (std::vector<std::string>{"Automatic tray replacing is in progress.", "Machine is running."}));
}

}  // namespace
