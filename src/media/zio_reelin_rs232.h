// The tape step server and the tape feeder in that it drives.
//
// The step server is a separate program that moves the tapes of the feeders without a drive on the
// machine's own outputs. A feeder asks it over HTTP, one GET per action, and judges the status and
// the short body of the answer. step_server_link is that exchange for both feeders (in and out):
// a transfer handle of its own for every exchange (net/peer_http.h says why none is reused),
// every exchange of a direction one at a time program-wide under that direction's lock, bounded by
// the direction's time-out, every failure a botex with the texts and records of the direction. The
// server is an outside peer: redirections are followed at most 3 times and only to http or https,
// an answer body over 64 KiB is an answer failure, and what a failure quotes of the answer's header
// and body is cut to 1 KiB each.
//
// CTapeIn_rs232 is the tape feeder in whose steps go to the step server ("g?step=1"). Step posts
// the request and returns; a failed request is reported by the next Step, which sends nothing.
//
// Threads: an exchange runs on its caller's thread (the feeders' step jobs, and whoever asks the
// tape feeder out whether it is ready); the feeder as every tape feeder in (zio_reelin.h).
#pragma once

#include "media/zio_reelin.h"

#include <mutex>
#include <source_location>
#include <string>

// What differs between the two directions' exchanges.
struct step_server_texts {
  std::mutex& query_mutex;
  const char* query_record;  // debug record before the transfer, followed by the URL
  long timeout_seconds;      // the whole transfer, connection included
  bool reads_status_word;    // status 500 with nine "0"/"1" reports the tape feeder out's status bits
  const char* no_handle_info;
  bool no_handle_peer_is_url;  // "peer" of that failure: the request URL instead of the base
  const char* no_handle_record;  // fatal record of that failure; null: none
  // "info" of a refused option and of an unreadable response code, and of a failed transfer; null:
  // the libcurl code and its text as "REMOTE/RS232 Tapeout ERROR: code: {<code>}, {<text>}".
  const char* curl_failure_info;
  const char* transfer_failure_info;
  // The records of those failures: "... [<code>]/<URL>" after libcurl's text, or "... [<code>,<text>]<URL>".
  bool records_code_with_text;
  const char* answer_failure_head;  // "info" of an unwanted answer, before its header and body
};

// The texts of the tape feeder in's exchanges (those of the feeder out: zio_reelout_rs232.h).
extern const step_server_texts reelin_rs232_texts;

// The request URL: the relative request joined to the base as a path to a directory (a backslash
// between them unless the base is empty or ends in "/", "\" or ":"), every backslash then made "/".
std::string step_server_url(const std::string& base, const std::string& request);

class step_server_link {
public:
  explicit step_server_link(const step_server_texts& texts);
  step_server_link(const step_server_link&) = delete;
  step_server_link& operator=(const step_server_link&) = delete;

  // One GET of the URL: the body of a status-200 answer, or a botex (BE_NETWORK; BE_GENERIC for the
  // status word) whose "peer" is the configured base; an exchange whose handle libcurl cannot make
  // fails with the direction's texts. Records and failures name the caller's line.
  std::string query(const std::string& url, const std::string& peer,
                    std::source_location where = std::source_location::current());

private:
  const step_server_texts& m_texts;
};

class CTapeIn_rs232 : public CTapeIn {
public:
  CTapeIn_rs232(std::string name, std::string tag);

  // BE_GENERIC "<tag> / Found a stepping in error!" once after a failed step, sending nothing;
  // otherwise posts one step and returns 0.
  int Step() override;
  int Stop() override { return 0; }
  // Returns once the steps posted before have been answered (or have failed).
  void Wait() override;

  // One exchange with the step server of reelin_rs232_uri.
  std::string query(const std::string& url);
  std::string peer() const;

private:
  void step_job();

  step_server_link m_link;
};
