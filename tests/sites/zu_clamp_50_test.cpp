#include "base/botex.h"
#include "sites/fp0r.h"
#include "sites/zu_clamp_50.h"
#include "options/options.h"
#include "sites_fixture.h"

#include <boost/filesystem/operations.hpp>
#include <boost/regex.hpp>

#include <termios.h>

#include <fstream>

#include <string>
#include <vector>

class clamp_plc_test : public sites_test {
protected:
  void TearDown() override {
    fp0r_stop_srv_for_tx50();
    sites_test::TearDown();
  }

  void start_service(std::initializer_list<std::pair<const char*, const char*>> keys = {}) {
    start_with_plc("tx50a", plc_simulator::protocol::mewtocol, keys);
    record_messages();
    fp0r_start_srv_for_tx50();
  }

  // Waits until the service ended and told the operator why.
  bool service_ended_with(const std::string& text) {
    return eventually([&] {
      const auto shown = messages();
      return !shown.empty() && shown.back() == "Failed to start fp0r service; | " + text;
    });
  }
};

TEST_F(clamp_plc_test, a_switch_sends_its_configured_frame_at_the_configured_line_settings) {
  start_service();
  EXPECT_TRUE(clamp_plc_switch("Clamp_C2", true));
  EXPECT_TRUE(clamp_plc_switch("Clamp_C2", false));
  EXPECT_TRUE(clamp_plc_switch("Clamp_A1", true));
  EXPECT_EQ(plc->frame_texts(),
            (std::vector<std::string>{"%01#WCSY00051**\r", "%01#WCSY00050**\r", "%01#WCSY00001**\r"}));
  const termios line = plc->line_settings();
  EXPECT_EQ(cfgetospeed(&line), B9600);
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // A pseudo-terminal keeps the odd-parity flag but clears the parity enable bit.
  EXPECT_EQ(line.c_cflag & PARODD, static_cast<tcflag_t>(PARODD));
  EXPECT_EQ(line.c_cflag & CSTOPB, 0u);
}

TEST_F(clamp_plc_test, frames_of_the_configuration_file_are_sent_byte_for_byte) {
  set_env("fp0r_parity", "0");
  plc = std::make_unique<plc_simulator>(plc_simulator::protocol::mewtocol);
  set_env("fp0r_mounted", "real");
  set_env("fp0r_port", plc->slave_path().c_str());
  select_model("tx50a");
  boost::filesystem::create_directories(conf_file_path().parent_path());
  // The file names all eight clamps, each with its on frame first; Clamp_B1 gets frames of its own.
  std::string yaml = "clamp_plc_cmd:\n";
  for (const char* clamp : {"Clamp_A1", "Clamp_A2", "Clamp_B2", "Clamp_C1", "Clamp_C2", "Clamp_D1", "Clamp_D2"})
    yaml += std::string("  ") + clamp + ": [\"on\\r\", \"off\\r\"]\n";
  yaml += "  Clamp_B1: [\"%01#WCSR00021**\\r\", \"%01#WCSY00020 \\r\"]\n";
  std::ofstream(conf_file_path().string()) << yaml;
  log.emplace();
  conf_init();
  fp0r_start_srv_for_tx50();
  EXPECT_TRUE(clamp_plc_switch("Clamp_B1", false));
  EXPECT_TRUE(clamp_plc_switch("Clamp_B1", true));
  EXPECT_EQ(plc->frame_texts(), (std::vector<std::string>{"%01#WCSY00020 \r", "%01#WCSR00021**\r"}));
  const termios line = plc->line_settings();
  EXPECT_EQ(line.c_cflag & PARODD, 0u);
}

TEST_F(clamp_plc_test, an_answer_in_two_pieces_completes_the_exchange) {
  start_service();
  plc->set_fault(plc_simulator::fault::split_reply);
  EXPECT_TRUE(clamp_plc_switch("Clamp_D2", true));
  EXPECT_NE(log->text().find("read len: 4"), std::string::npos);
  EXPECT_NE(log->text().find("read len: 5"), std::string::npos);
}

TEST_F(clamp_plc_test, an_error_answer_fails_that_switch_and_the_next_is_served) {
  start_service();
  plc->set_fault(plc_simulator::fault::error_reply);
  EXPECT_FALSE(clamp_plc_switch("Clamp_C2", true));
  plc->set_fault(plc_simulator::fault::none);
  EXPECT_TRUE(clamp_plc_switch("Clamp_C2", true));
  EXPECT_EQ(plc->frame_texts().size(), 2u);
  EXPECT_TRUE(messages().empty());
}

TEST_F(clamp_plc_test, an_answer_that_stays_short_or_comes_late_ends_the_service) {
  for (const auto fault : {plc_simulator::fault::short_reply, plc_simulator::fault::late_reply,
                           plc_simulator::fault::silence}) {
    SCOPED_TRACE(static_cast<int>(fault));
    start_service();
    plc->set_fault(fault);
    EXPECT_FALSE(clamp_plc_switch("Clamp_A2", true));
    ASSERT_TRUE(service_ended_with("serial port timed out;"));
    // Whatever comes now, late answer included, finds no service: the next switch is not answered
    // and its frame is never written.
    plc->set_fault(plc_simulator::fault::none);
    EXPECT_FALSE(clamp_plc_switch("Clamp_A2", false));
    EXPECT_EQ(plc->frame_texts(), std::vector<std::string>{"%01#WCSY00011**\r"});
    EXPECT_NE(log->text().find("fp0r srv error; Please check the port;"), std::string::npos);
    fp0r_stop_srv_for_tx50();
  }
}

// A line that never falls silent between frames (another device, a wrong baud rate) holds no more
// than the limit of what it sent, so that neither the memory nor each record of it grows without
// end; the next frame's answer is read as if nothing had come.
TEST_F(clamp_plc_test, a_plc_that_keeps_sending_between_frames_fills_a_bounded_answer_and_the_next_is_read) {
  start_service();
  // Between frames: once the service waits for its first, with the port's read callback in place.
  // Before that the port may already read, and what it reads without a callback is dropped.
  ASSERT_TRUE(eventually([&] { return log->text().find("wait for cmd.") != std::string::npos; }));
  constexpr std::size_t babble = 20000;
  plc->send(std::string(babble, 'x'));
  const boost::regex chunk_length("read len: (\\d+)");
  // Every chunk is a record and the log is searched whole at each poll: slow under the sanitizers
  // on a loaded machine, so the bound is generous.
  ASSERT_TRUE(eventually([&] {
    const std::string text = log->text();
    std::size_t received = 0;
    for (boost::sregex_iterator it(text.begin(), text.end(), chunk_length), end; it != end; ++it)
      received += std::stoul((*it)[1]);
    return received == babble;
  }, std::chrono::seconds(60)));
  const std::string text = log->text();
  const std::string kept = "serial read: [" + std::string(clamp_plc_reply_limit, 'x') + "]";
  EXPECT_NE(text.find(kept), std::string::npos);
  EXPECT_EQ(text.find(std::string(clamp_plc_reply_limit + 1, 'x')), std::string::npos);
  EXPECT_TRUE(clamp_plc_switch("Clamp_A1", true));
}

TEST_F(clamp_plc_test, a_parity_outside_the_three_ends_the_service_before_any_frame) {
  start_service({{"fp0r_parity", "3"}});
  ASSERT_TRUE(service_ended_with("invalid parity value"));
  EXPECT_FALSE(clamp_plc_switch("Clamp_A1", true));
  EXPECT_TRUE(plc->frame_texts().empty());
}

TEST_F(clamp_plc_test, a_clamp_without_frames_is_refused) {
  start_service();
  EXPECT_EQ(refusal_of([] { clamp_plc_switch("Clamp_E1", true); }), "1 Clamp_E1 not found in plc commands.");
  EXPECT_TRUE(plc->frame_texts().empty());
}

TEST_F(clamp_plc_test, without_a_real_plc_no_service_starts) {
  set_env("fp0r_mounted", "fake");
  start("tx50a");
  record_messages();
  fp0r_start_srv_for_tx50();
  EXPECT_FALSE(clamp_plc_switch("Clamp_A1", true));
  fp0r_stop_srv_for_tx50();
  EXPECT_EQ(log->text().find("start fp0r plc!"), std::string::npos);
  EXPECT_TRUE(messages().empty());
}

TEST_F(clamp_plc_test, a_refused_switch_changes_nothing_and_the_next_one_is_served) {
  start_service({{"comizoa_mounted", "fake"}});
  option_clamp_on_wait_set("0");
  CZuClamp_50 clamp("Clamp_C2");
  plc->set_fault(plc_simulator::fault::error_reply);
  EXPECT_EQ(refusal_of([&] { clamp.Switch(true); }), "1 Failed to switch clamp: Clamp_C2");
  EXPECT_FALSE(clamp.IsOn());
  plc->set_fault(plc_simulator::fault::none);
  clamp.Switch(true);
  EXPECT_TRUE(clamp.IsOn());
  // The clamp is on already: nothing goes to the PLC.
  clamp.Switch(true);
  EXPECT_EQ(plc->frame_texts(), (std::vector<std::string>{"%01#WCSY00051**\r", "%01#WCSY00051**\r"}));
}

TEST_F(clamp_plc_test, without_a_real_plc_the_clamp_switches_in_memory_and_settles_for_the_option_time) {
  set_env("fp0r_mounted", "fake");
  start("tx50a");
  option_clamp_on_wait_set("300");
  CZuClamp_50 clamp("Clamp_A1");
  clamp.Switch(true);
  const auto switched = std::chrono::steady_clock::now();
  EXPECT_TRUE(clamp.IsOn());
  EXPECT_GE(std::chrono::steady_clock::now() - switched, std::chrono::milliseconds(250));
}

TEST_F(clamp_plc_test, without_a_real_plc_wait_sleeps_out_the_option_time_of_the_last_switch) {
  set_env("fp0r_mounted", "fake");
  start("tx50a");
  CZuClamp_50 clamp("Clamp_B1");
  expect_wait_to_sleep_out_the_last_switchs_time(clamp);
}
