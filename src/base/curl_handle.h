// The libcurl easy handle of one transfer to an outside peer (the programmer-device server, the
// vision service, the tape step servers), released when it goes.
//
// Every transfer gets a handle of its own, none is reused: libcurl 7.88 (Debian 12) keeps in a
// handle, from one transfer to the next, the address of the last header line it stored, which it
// frees in between; a folded line (one that begins with a blank) that comes before any other line
// it stores of the next answer (after a status line it does not take for one, "HTTP/." say) is
// appended to that freed line. A peer could corrupt the heap through any handle used twice; a fresh
// one refuses such an answer.
//
// Threads: a handle belongs to the thread that made it.
#pragma once

#include <curl/curl.h>

#include <memory>

struct curl_handle_release {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using curl_handle = std::unique_ptr<CURL, curl_handle_release>;

// The most redirections a transfer to an outside peer follows (and only to http or https): a peer
// that sends the client round in circles is refused at once rather than at the end of the time-out.
inline constexpr long curl_redirect_limit = 3;

// A new handle; empty when libcurl cannot make one.
inline curl_handle curl_handle_make() { return curl_handle(curl_easy_init()); }
