// What the clients of the machine's outside HTTP peers (the programmer-device server, the remote
// vision service, the tape step servers) share, so that no peer can flood the controller or harm
// it: the transfer handle of each transfer, an answer text that ends the transfer at its limit,
// the redirects a client follows, and the cut of what a failure quotes, or a record at error level
// holds, of an answer.
//
// Each client sets its own transfer options, with its own failure texts; these are the values and
// the callback they set. Pure functions and plain data, callable from any thread; a handle belongs
// to the thread that made it. The transfers themselves may run through peer_perform, which keeps
// the connections to the peers open between transfers; its pool has a lock of its own.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <string>

// The libcurl easy handle of one transfer, released when it goes. Every transfer gets a handle of
// its own, none is reused: libcurl 7.88 (Debian 12) keeps in a handle, from one transfer to the
// next, the address of the last header line it stored, which it frees in between; a folded line
// (one that begins with a blank) that comes before any other line it stores of the next answer
// (after a status line it does not take for one, "HTTP/." say) is appended to that freed line. A
// peer could corrupt the heap through any handle used twice; a fresh one refuses such an answer.
struct peer_handle_release {
  void operator()(CURL* handle) const;
};
using peer_handle = std::unique_ptr<CURL, peer_handle_release>;
// A new handle; empty when libcurl cannot make one.
peer_handle peer_handle_make();

// Runs the handle's transfer and answers its result, as curl_easy_perform does, but through a
// transfer stack (a libcurl multi handle) lent from a process-wide pool for this one transfer: the
// connection that an earlier transfer, on any thread, left open to the peer is taken up again, with
// the fresh handle all the same, instead of a connection set up and torn down per request. Each
// stack serves one transfer at a time (libcurl cannot share connections between threads that run
// at once), so the pool holds as many stacks as transfers ever ran together, each keeping a few
// idle connections, which libcurl drops once the peer has closed them or they grow old. The
// handle must be in no stack of its own.
CURLcode peer_perform(CURL* handle);

// Redirects are followed at most this many times, and only to these schemes (libcurl's
// CURLOPT_MAXREDIRS and CURLOPT_REDIR_PROTOCOLS_STR): a peer must not lead a client round in
// circles, nor to a file or another protocol.
inline constexpr long peer_redirect_limit = 3;
inline constexpr const char* peer_redirect_protocols = "http,https";
// The most bytes of an answer's header or body that a failure quotes.
inline constexpr std::size_t peer_quote_limit = 1024;

// One direction of an answer, its header or its body, collected up to its limit.
struct peer_text {
  explicit peer_text(std::size_t most) : limit(most) {}
  std::size_t limit;
  std::string text;
  bool overflow = false;
};

// libcurl's write and header callback, given a peer_text: appends every block whole; a block that
// would pass the limit is refused, which ends the transfer, and marks the overflow. Without a text
// it takes nothing.
std::size_t peer_collect(char* data, std::size_t size, std::size_t count, void* text);

// At most peer_quote_limit bytes of the text, never ending inside a UTF-8 sequence.
std::string peer_quote(const std::string& text);
