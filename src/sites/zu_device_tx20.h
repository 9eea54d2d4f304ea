// The programmer site of the tx20 family: a site without socket clamp whose sockets are re-seated
// with the head instead. When the server finds sockets not ready to run, the site brings the head's
// first nozzle over each of them and closes and opens that nozzle's clamp, but only while the
// automatic run lends it the machine (it holds the run token, and a pass of the automatic loop is
// under way); otherwise nothing moves.
//
// The correction runs on the worker thread of the site that starts its run; sites correcting at the
// same time take the run token one after the other.
#pragma once

#include "sites/zu_device.h"

#include <functional>
#include <string>
#include <vector>

class CZuDevice_vardex : public CZuDevice {
public:
  explicit CZuDevice_vardex(std::string name);
  ~CZuDevice_vardex() override;

  // Never raises: an error is logged and ends the correction; the token is always given back.
  void __correct__(IDevice_ng::flag_map ready) override;
};

// Polls the predicates (all of them each round) until every one answers `expected`, for at most
// timeout_ms, pausing 10 ms between rounds unless the motion card is simulated; a time-out is
// logged and returns as if the wait had succeeded. An empty predicate is std::bad_function_call.
void f_wait_for_bool(std::vector<std::function<bool()>> predicates, int timeout_ms, bool expected);
