/*
 * Exercises the CFP0R serial link to a simulated PLC that speaks single bytes.
 * fp0r_create_for_tx30 builds the link from the settings in force, zu_fp0r hands it out, write
 * sends bytes that the simulator records as frames, and what the PLC sends comes back through
 * sig_status. Settings therefore have to be in place before the link is created. The tests cover
 * which setting makes a real link, the pacing of writes, a port that cannot be opened, and a line
 * that is lost and returns.
 */
#include "base/botex.h"
#include "machine/zu_registry.h"
#include "sites/fp0r.h"
#include "sites_fixture.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records the chunks a link raises for as long as it lives. The slot captures this, so the object
// must stay where it was built.
struct status_subscription {
  explicit status_subscription(CFP0R& link)
      : connection(link.sig_status.connect([this](const char* data, unsigned length) { chunks(data, length); })) {}
  // The order of the two members matters: chunks exists before the slot can run, and connection is
  // destroyed first, so no new chunk is delivered to a recorder already gone.
  chunk_recorder chunks;
  boost::signals2::scoped_connection connection;
};

}  // namespace

class fp0r_test : public sites_test {
protected:
  void TearDown() override {
    // The link goes before the base fixture is torn down. Some tests have destroyed it themselves
    // by then, so a second destroy has to be harmless.
    fp0r_destroy_for_tx30();
    sites_test::TearDown();
  }

  // tx30 with the simulated one-byte PLC on a real motion card, so that the writes are paced.
  std::shared_ptr<CFP0R> start_link(std::initializer_list<std::pair<const char*, const char*>> keys = {}) {
    set_env("comizoa_mounted", "card");
    start_with_plc("tx30", plc_simulator::protocol::one_byte, keys);
    fp0r_create_for_tx30();
    return zu_fp0r();
  }
};

TEST_F(fp0r_test, only_exactly_real_makes_the_serial_link) {
  const struct {
    const char* mounted;
    bool real;
  } cases[] = {{"real", true}, {"Real", false}, {"fake", false}, {"", false}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.mounted);
    // Every pass gets a new simulator. The previous link was destroyed at the end of its pass, so
    // none is left on the port of the simulator replaced here.
    plc = std::make_unique<plc_simulator>(plc_simulator::protocol::one_byte);
    set_env("fp0r_mounted", each.mounted);
    set_env("fp0r_port", plc->slave_path().c_str());
    select_model("tx30");
    conf_init();
    fp0r_create_for_tx30();
    const std::shared_ptr<CFP0R> link = zu_fp0r();
    ASSERT_TRUE(link);
    // The cast yields null for any link that is not a CRealFP0R, so "Real" and the empty text must
    // give a link of another kind, not a missing one.
    EXPECT_EQ(dynamic_cast<CRealFP0R*>(link.get()) != nullptr, each.real);
    status_subscription status(*link);
    link->write("\x06", 1);
    if (!each.real) {
      // The fake link sends nothing, so the PLC answers nothing.
      plc->send("\x09");
      // Silence can only be shown by waiting: 100 ms must pass without a frame. The real link's
      // wait below ends with the first frame.
      EXPECT_FALSE(plc->wait_for_frames(1, std::chrono::milliseconds(100)));
      EXPECT_TRUE(status.chunks.chunks().empty());
    } else {
      EXPECT_TRUE(plc->wait_for_frames(1));
    }
    fp0r_destroy_for_tx30();
    // The local pointer still shares the link here; what must be empty is the one zu_fp0r hands
    // out.
    EXPECT_FALSE(zu_fp0r());
  }
}

TEST_F(fp0r_test, a_command_byte_goes_out_and_every_chunk_of_the_plc_is_raised_once) {
  const auto link = start_link();
  status_subscription status(*link);
  link->write("\x06", 1);
  ASSERT_TRUE(plc->wait_for_frames(1));
  EXPECT_EQ(plc->frame_texts(), std::vector<std::string>{"\x06"});
  // The simulator answers the command 0x06 with the same byte, which is the first chunk raised.
  ASSERT_TRUE(eventually([&] { return status.chunks.chunks().size() == 1; }));
  EXPECT_EQ(status.chunks.chunks().front(), "\x06");

  // The length is given so that exactly two bytes go out. They must arrive as one chunk, and the
  // log names its first byte, 5.
  plc->send(std::string("\x05\x0f", 2));
  ASSERT_TRUE(eventually([&] { return status.chunks.chunks().size() == 2; }));
  EXPECT_EQ(status.chunks.chunks().back(), std::string("\x05\x0f", 2));
  EXPECT_NE(log->text().find("read from plc: 5"), std::string::npos);
  EXPECT_NE(log->text().find("write to fp0r: 6"), std::string::npos);
}

TEST_F(fp0r_test, a_chunk_that_starts_with_a_weird_byte_is_logged_and_raised_all_the_same) {
  const auto link = start_link();
  status_subscription status(*link);
  // The zero byte is built by count because a literal "\0" would convert to an empty string. 0x13
  // is 19 and 0xc8 is 200, which as a signed byte is 200 - 256 = -56.
  for (const std::string& weird : {std::string(1, '\0'), std::string("\x13"), std::string("\xc8")}) {
    SCOPED_TRACE(static_cast<int>(static_cast<signed char>(weird[0])));
    // The count is taken before sending, so each pass waits for its own chunk and not for one left
    // from the pass before.
    const std::size_t before = status.chunks.chunks().size();
    plc->send(weird);
    ASSERT_TRUE(eventually([&] { return status.chunks.chunks().size() == before + 1; }));
    EXPECT_EQ(status.chunks.chunks().back(), weird);
  }
  EXPECT_NE(log->text().find("Weird value found: 0"), std::string::npos);
  EXPECT_NE(log->text().find("Weird value found: 19"), std::string::npos);
  // The first byte is read as a signed number: 200 is -56 and passes as no weird value.
  EXPECT_EQ(log->text().find("Weird value found: -56"), std::string::npos);
}

TEST_F(fp0r_test, a_write_starts_no_earlier_than_the_idle_time_after_the_last_one_ended) {
  const auto link = start_link({{"fp0r_idle", "200"}});
  // A silent PLC sends no answers, so the writes are the only traffic being timed.
  plc->set_fault(plc_simulator::fault::silence);
  link->write("\x01", 1);
  const auto first_ended = std::chrono::steady_clock::now();
  link->write("\x02", 1);
  ASSERT_TRUE(plc->wait_for_frames(2));
  // Frame 1 is the second write. Its arrival at the PLC is compared with the moment the first
  // write returned, on a steady clock that changes of the system time do not move.
  EXPECT_GE(plc->frames().at(1).received - first_ended, std::chrono::milliseconds(200));
}

TEST_F(fp0r_test, on_the_simulated_card_writes_follow_one_another_without_the_idle_time) {
  // start_link would set comizoa_mounted to "card" and so turn the pacing on, which is why the
  // start is spelled out here.
  set_env("comizoa_mounted", "fake");
  start_with_plc("tx30", plc_simulator::protocol::one_byte, {{"fp0r_idle", "20000"}});
  fp0r_create_for_tx30();
  const auto link = zu_fp0r();
  plc->set_fault(plc_simulator::fault::silence);
  const auto begun = std::chrono::steady_clock::now();
  link->write("\x01", 1);
  link->write("\x02", 1);
  // Paced, each write would wait twenty seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
  ASSERT_TRUE(plc->wait_for_frames(2));
  EXPECT_EQ(plc->frame_texts(), (std::vector<std::string>{"\x01", "\x02"}));
}

TEST_F(fp0r_test, a_port_that_does_not_open_fails_the_start_and_later_writes_send_nothing) {
  set_env("fp0r_mounted", "real");
  const std::string port = (root / "no-such-tty").string();
  set_env("fp0r_port", port.c_str());
  start("tx30");
  const std::string refusal = refusal_of(fp0r_create_for_tx30);
  // Only the start of the message is compared, because the system's reason for the failed open
  // follows it.
  EXPECT_EQ(refusal.rfind("1 Failed to open PLC/fp0r at port: " + port + "; Error/info: open: ", 0), 0u) << refusal;
  // The failed start raises its refusal and yet leaves a link behind, so later callers get an
  // object whose writes are logged but go nowhere.
  const std::shared_ptr<CFP0R> link = zu_fp0r();
  ASSERT_TRUE(link);
  EXPECT_NO_THROW(link->write("\x03", 1));
  EXPECT_NE(log->text().find("write to fp0r: 3"), std::string::npos);
  EXPECT_NO_THROW(fp0r_destroy_for_tx30());
}

namespace {

// The line of the log that holds the text, "" when none does.
std::string line_with(const std::string& log, const std::string& text) {
  const std::size_t at = log.find(text);
  if (at == std::string::npos) return "";
  const std::size_t begin = log.rfind('\n', at);
  // In "ab\ncd\n" the text "d" is at 4 and the newline before it at 2, so 2 characters from 3 on
  // give "cd". On the first line begin is npos and begin + 1 wraps to 0, which keeps the length
  // right; on a last line without a newline substr cuts the length at the end.
  return log.substr(begin == std::string::npos ? 0 : begin + 1, log.find('\n', at) - (begin + 1));
}

}  // namespace

// The PLC's device by a name of its own, which goes when the line is lost and comes back with a new
// far end, as a serial adapter pulled out and plugged back in.
TEST_F(fp0r_test, a_lost_line_warns_once_and_the_link_is_back_with_the_first_write_that_opens_the_port) {
  plc = std::make_unique<plc_simulator>(plc_simulator::protocol::one_byte);
  const boost::filesystem::path device = root / "ttyPLC";
  // The link knows only the symlink's path. Pointing that name at another simulator later changes
  // the far end without touching the setting.
  boost::filesystem::create_symlink(plc->slave_path(), device);
  set_env("fp0r_mounted", "real");
  set_env("fp0r_port", device.c_str());
  start("tx30", {{"comizoa_mounted", "fake"}});
  fp0r_create_for_tx30();
  const std::shared_ptr<CFP0R> link = zu_fp0r();
  ASSERT_TRUE(link);
  status_subscription status(*link);
  const std::string lost = "PLC link lost at port: " + device.string() + "; ";
  const std::string back = "PLC link back at port: " + device.string();

  plc->hang_up();
  // No write happens between the hang-up and this wait, so the link has to notice the loss by
  // itself.
  ASSERT_TRUE(eventually([&] { return log->count(lost) == 1; }));
  // With the name gone, the next writes cannot open the port again.
  boost::filesystem::remove(device);
  // While the device is gone the writes send nothing, raise nothing and warn no more.
  EXPECT_NO_THROW(link->write("\x01", 1));
  EXPECT_NO_THROW(link->write("\x02", 1));

  plc_simulator plugged_back(plc_simulator::protocol::one_byte);
  boost::filesystem::create_symlink(plugged_back.slave_path(), device);
  link->write("\x03", 1);
  link->write("\x04", 1);
  ASSERT_TRUE(plugged_back.wait_for_frames(2));
  // The write of 0x03 reopens the port and is itself sent. 0x01 and 0x02, written while the device
  // was missing, are not made up for.
  EXPECT_EQ(plugged_back.frame_texts(), (std::vector<std::string>{"\x03", "\x04"}));
  // The PLC's reports reach the clamps again.
  plugged_back.send("\x09");
  // The byte is sought in all chunks joined, since answers to the two writes may come before it or
  // in the same chunk.
  EXPECT_TRUE(eventually([&] { return status.chunks.joined().find('\x09') != std::string::npos; }));

  const std::string text = log->text();
  // Counted after all the writes, so a warning repeated by a failed write would show here.
  EXPECT_EQ(occurrences(text, lost), 1u);
  EXPECT_EQ(occurrences(text, back), 1u);
  EXPECT_NE(line_with(text, lost).find("<warning>"), std::string::npos) << line_with(text, lost);
  EXPECT_NE(line_with(text, back).find("<warning>"), std::string::npos) << line_with(text, back);
  EXPECT_LT(text.find(lost), text.find(back));
  // plugged_back is a local and ends with the test body, before TearDown; the link is destroyed
  // here while its far end still exists.
  fp0r_destroy_for_tx30();
}

TEST_F(fp0r_test, a_link_whose_line_was_lost_stops_quietly) {
  const auto link = start_link();
  plc->hang_up();
  // Waiting for the warning makes sure that the destroy below meets a link that already knows its
  // line is lost.
  ASSERT_TRUE(eventually([&] { return log->count("PLC link lost at port: " + plc->slave_path()) == 1; }));
  EXPECT_NO_THROW(fp0r_destroy_for_tx30());
  EXPECT_FALSE(zu_fp0r());
  EXPECT_EQ(log->count("the lost port " + plc->slave_path() + " is released"), 1u);
}
