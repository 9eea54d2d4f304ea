/*
 * Runs the asynchronous serial port against a simulated device on the other end of the line. Bytes
 * from the device reach a recorder through the port's read callback, and bytes written to the port
 * are looked up as frames in the simulator. Reading goes on in the background, so the tests wait
 * for a condition before they compare. Failures come in two ways: opening, writing and closing
 * throw, while a lost line sets the error status and calls the lost callback.
 */
#include "sites/async_serial.h"
#include "sites_fixture.h"

#include <boost/system/system_error.hpp>

#include <memory>
#include <string>

namespace {

// The callback keeps a reference to chunks, so the recorder must outlive the port; the tests
// declare it first, and locals are destroyed in reverse order.
std::shared_ptr<CallbackAsyncSerial> open_on(const plc_simulator& plc, chunk_recorder& chunks) {
  auto port = open_plc_port(plc.slave_path(), 9600, 0);
  port->set_read_callback([&chunks](const char* data, std::size_t length) { chunks(data, length); });
  return port;
}

// Gives the message of a boost system error, or "accepted" when the call throws nothing; an
// exception of another type passes through and fails the test.
std::string system_error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const boost::system::system_error& e) {
    return e.what();
  }
  return "accepted";
}

}  // namespace

class serial_test : public sites_test {};

TEST_F(serial_test, a_burst_longer_than_the_buffer_arrives_in_order_in_several_reads) {
  plc_simulator plc(plc_simulator::protocol::one_byte);
  chunk_recorder chunks;
  const auto port = open_on(plc, chunks);
  std::string burst;
  // The bytes run from 32 to 121 and repeat every 90, which does not divide 512, so a swapped or
  // lost block would change the text.
  for (int i = 0; i < 600; ++i) burst += static_cast<char>(32 + i % 90);
  plc.send(burst);
  ASSERT_TRUE(eventually([&] { return chunks.joined().size() >= burst.size(); }));
  EXPECT_EQ(chunks.joined(), burst);
  EXPECT_GE(chunks.chunks().size(), 2u);
  EXPECT_LE(chunks.chunks().front().size(), 512u);
}

TEST_F(serial_test, writes_reach_the_far_end_and_open_again_moves_to_the_new_device) {
  plc_simulator first(plc_simulator::protocol::one_byte);
  plc_simulator second(plc_simulator::protocol::one_byte);
  chunk_recorder chunks;
  const auto port = open_on(first, chunks);
  port->write("\x1f", 1);
  // Waits for the byte to arrive before the port leaves this device, so the move cannot cut it
  // off.
  ASSERT_TRUE(first.wait_for_frames(1));
  port->open(second.slave_path(), 9600, boost::asio::serial_port_base::parity(),
             boost::asio::serial_port_base::character_size(8), boost::asio::serial_port_base::flow_control(),
             boost::asio::serial_port_base::stop_bits());
  port->write("\x1e", 1);
  ASSERT_TRUE(second.wait_for_frames(1));
  EXPECT_EQ(first.frame_texts(), std::vector<std::string>{"\x1f"});
  EXPECT_EQ(second.frame_texts(), std::vector<std::string>{"\x1e"});
  // The read callback was set before the second open and still serves the new device.
  second.send("ok");
  EXPECT_TRUE(eventually([&] { return chunks.joined() == "ok"; }));
}

TEST_F(serial_test, close_of_a_port_that_is_not_open_does_nothing) {
  plc_simulator plc(plc_simulator::protocol::one_byte);
  chunk_recorder chunks;
  const auto port = open_on(plc, chunks);
  port->close();
  EXPECT_FALSE(port->is_open());
  EXPECT_FALSE(port->error_status());
  EXPECT_NO_THROW(port->close());
}

TEST_F(serial_test, a_device_that_cannot_be_opened_leaves_the_port_closed_with_the_error_set) {
  AsyncSerial port;
  const std::string error = system_error_of([&] {
    port.open((root / "no-such-tty").string(), 9600, boost::asio::serial_port_base::parity(),
              boost::asio::serial_port_base::character_size(8), boost::asio::serial_port_base::flow_control(),
              boost::asio::serial_port_base::stop_bits());
  });
  // rfind with position 0 matches only at the start, so this tests for a prefix.
  EXPECT_EQ(error.rfind("open: ", 0), 0u) << error;
  EXPECT_FALSE(port.is_open());
  EXPECT_TRUE(port.error_status());
  EXPECT_EQ(standard_error_of([] { open_plc_port("/dev/null", 9600, 3); }), "invalid parity value");
}

TEST_F(serial_test, after_a_read_error_the_port_counts_as_open_but_writes_and_close_fail) {
  plc_simulator plc(plc_simulator::protocol::one_byte);
  chunk_recorder chunks;
  const auto port = open_on(plc, chunks);
  plc.hang_up();
  // The hang-up is noticed by the background read, not by this thread, hence the wait.
  ASSERT_TRUE(eventually([&] { return port->error_status(); }));
  EXPECT_TRUE(port->is_open());
  const std::string write_error = system_error_of([&] { port->write("\x01", 1); });
  EXPECT_EQ(write_error.rfind("write_some: ", 0), 0u) << write_error;
  // Close reports the failure by throwing, yet leaves the port closed.
  const std::string close_error = system_error_of([&] { port->close(); });
  EXPECT_EQ(close_error.rfind("Error while closing the device", 0), 0u) << close_error;
  EXPECT_FALSE(port->is_open());
}

TEST_F(serial_test, a_lost_line_is_told_once_and_a_close_by_the_owner_tells_nothing) {
  plc_simulator plc(plc_simulator::protocol::one_byte);
  chunk_recorder chunks;
  chunk_recorder lost;
  const auto told = [&lost](const std::string& error) { lost(error.data(), error.size()); };
  const auto closed = open_on(plc, chunks);
  closed->set_lost_callback(told);
  // Both ports report to the same recorder, so the single entry expected at the end also proves
  // that this close told nothing.
  closed->close();
  const auto port = open_on(plc, chunks);
  port->set_lost_callback(told);
  plc.hang_up();
  ASSERT_TRUE(eventually([&] { return !lost.chunks().empty(); }));
  EXPECT_THROW(port->write("\x01", 1), boost::system::system_error);
  EXPECT_THROW(port->close(), boost::system::system_error);
  EXPECT_EQ(lost.chunks().size(), 1u);
  EXPECT_FALSE(lost.chunks().front().empty());
}

// An explicit close throws after a hang-up, but an exception leaving a destructor would end the
// program, so the failed port must go quietly too.
TEST_F(serial_test, destroying_an_open_port_never_throws) {
  plc_simulator plc(plc_simulator::protocol::one_byte);
  chunk_recorder chunks;
  auto healthy = open_on(plc, chunks);
  EXPECT_NO_THROW(healthy.reset());

  auto failed = open_on(plc, chunks);
  plc.hang_up();
  ASSERT_TRUE(eventually([&] { return failed->error_status(); }));
  EXPECT_NO_THROW(failed.reset());
}
