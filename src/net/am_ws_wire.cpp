// A WebSocket client's connection as its stream writes to it; see am_ws_wire.h. Runs on the server
// thread.
#include <utility>  // before asio: its awaitable header uses std::exchange without including it

#include "net/am_ws_wire.h"

#include <boost/asio/write.hpp>

#include <cstdint>

namespace am_internal {

namespace {
// A batch that needed more than this much room gives it back once sent: a client that once lagged
// must not hold megabytes for the rest of its connection.
constexpr std::size_t kept_capacity = 64 * 1024;

void append_big_endian(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}
}  // namespace

std::string ws_frame(std::string_view payload, bool text) {
  constexpr unsigned char fin = 0x80;
  constexpr unsigned char text_opcode = 0x1;
  constexpr unsigned char binary_opcode = 0x2;
  std::string frame;
  frame.reserve(payload.size() + 10);
  frame.push_back(static_cast<char>(fin | (text ? text_opcode : binary_opcode)));
  // The length in 7 bits, or 126 and 16 bits, or 127 and 64 bits.
  if (payload.size() < 126) {
    frame.push_back(static_cast<char>(payload.size()));
  } else if (payload.size() <= 0xffff) {
    frame.push_back(126);
    append_big_endian(frame, payload.size(), 2);
  } else {
    frame.push_back(127);
    append_big_endian(frame, payload.size(), 8);
  }
  frame.append(payload);
  return frame;
}

ws_wire::ws_wire(loop_socket socket) : m_state(std::make_shared<state>(std::move(socket))) {}

ws_wire::~ws_wire() {
  boost::system::error_code ignored;
  m_state->socket.close(ignored);
}

void ws_wire::put(std::string_view frame) {
  if (m_state->failure) return;
  m_state->waiting.append(frame);
  m_state->flush();
}

void ws_wire::drop_waiting() {
  if (!m_state->write_waiting) m_state->waiting.clear();
}

void ws_wire::state::flush() {
  if (flushing || waiting.empty() || failure) return;
  std::swap(waiting, sending);
  write_sending = std::move(write_waiting);
  flushing = true;
  asio::async_write(socket, asio::buffer(sending),
                    [self = shared_from_this()](boost::system::error_code result, std::size_t) { self->flushed(result); });
}

void ws_wire::state::flushed(boost::system::error_code result) {
  flushing = false;
  sending.clear();
  if (sending.capacity() > kept_capacity) std::string().swap(sending);
  const std::unique_ptr<pending_write> written = std::move(write_sending);
  if (result) {
    failure = result;
    waiting.clear();
    if (const auto waiting_write = std::move(write_waiting)) waiting_write->finish(result);
  } else {
    flush();
  }
  // Last: the stream may write again at once.
  if (written) written->finish(result);
}

}  // namespace am_internal
