// The discovery responder: every UDP datagram that reaches the discovery port (configuration key
// discovery_port, 45452 by default) goes back unchanged, at most 1024 bytes of it, to its sender,
// so a client on the network learns the machine's address from the answer.
//
// Started by the boot after the API server when am_enable is set and stopped by the halt, both on
// the boot/halt thread; the datagrams are served on the shared I/O service's threads, one at a
// time. A failed or empty datagram is logged and the responder goes on receiving.
#pragma once

#include <cstdint>

// Binds 0.0.0.0:conf_discovery_port() and starts receiving; boost::system::system_error naming
// "open" or "bind" when the socket cannot be had. Returns 0.
int lighthouse_start();
// The same on a given port (0: any free port).
int lighthouse_start(std::uint16_t port);
// Closes the socket and releases the responder; harmless without one.
void lighthouse_stop();
// The port the running responder is bound to, 0 without one.
std::uint16_t lighthouse_port();
