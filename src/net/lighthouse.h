// The discovery responder: every UDP datagram that reaches the discovery port (configuration key
// discovery_port, 45452 by default) goes back unchanged, at most 1024 bytes of it, to its sender,
// so a client on the network learns the machine's address from the answer.
//
// Started by the boot after the API server when am_enable is set and stopped by the halt, both on
// the boot/halt thread; the datagrams are served on the shared I/O service's threads, one at a
// time. A failed datagram is logged and the responder goes on receiving.
//
// Some senders are never answered, because an answer to them comes back as a new datagram and two
// such peers would echo one spoofed datagram between them for ever: port 0, the reflector services
// echo (7) and chargen (19), and the responder's own port (another discovery responder). Empty
// datagrams get no answer either; their record is written at most once a second and counts the
// empty datagrams since the last one, so a flood of them cannot fill the log.
#pragma once

#include <cstdint>
#include <string>

// Binds 0.0.0.0:conf_discovery_port() and starts receiving; boost::system::system_error naming
// "open" or "bind" when the socket cannot be had (a failed bind also logged at error level with the
// address and the port). Returns 0.
int lighthouse_start();
// The same on a given port (0: any free port) and IPv4 address (tests bind one loopback address).
int lighthouse_start(std::uint16_t port, const std::string& address = "0.0.0.0");
// Closes the socket and releases the responder; harmless without one.
void lighthouse_stop();
// The port the running responder is bound to, 0 without one.
std::uint16_t lighthouse_port();

// Whether a datagram from the sender's port gets its echo from a responder bound to own_port.
bool lighthouse_answers(std::uint16_t sender_port, std::uint16_t own_port);
