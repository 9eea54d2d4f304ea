// The client of the remote vision service: one multipart POST of a job's picture and template to
// "<cv_uri>/scenarios/<module>", answered by the service's JSON text, each with a transfer handle
// of its own (net/peer_http.h says why none is reused). The service is an outside peer: its
// redirections are followed at most 3 times and only to http or https.
//
// Threads: the vision job queue's worker calls it; every request of the process holds
// cv_request_lock for its whole run, so at most one is in flight at a time.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

using cv_bytes = std::vector<unsigned char>;

// The most bytes an answer body may have: a longer one fails the request, so a runaway peer
// cannot fill the memory of the worker.
inline constexpr std::size_t cv_body_limit = 1024 * 1024;
// The whole transfer, connection included.
inline constexpr long cv_timeout_seconds = 6;

// The cv_uri text followed by "/scenarios".
std::string cv_base_uri();
// The base with the module joined as a path element ("/" added unless the module is empty or
// begins with "/" or "\"), every "\" then made "/".
std::string cv_request_url(const std::string& base, const std::string& module);

struct cv_call_result {
  std::string text;  // the answer body when ok, else the user message of the failure
  bool ok = false;
};

class CV_ng {
public:
  CV_ng();
  virtual ~CV_ng();
  CV_ng(const CV_ng&) = delete;
  CV_ng& operator=(const CV_ng&) = delete;

  // Never raises for transport or service failures: they come back as (message, false).
  cv_call_result call(const std::string& module, const cv_bytes& capture, const cv_bytes& templ,
                      const std::string& unique);
  // The body of a status-200 answer; raises botex on every failure.
  std::string request(const std::string& url, const cv_bytes& capture, const cv_bytes& templ,
                      const std::string& unique);
};
