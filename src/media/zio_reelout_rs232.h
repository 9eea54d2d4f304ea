// The tape feeder out whose tape a step server advances (zio_reelin_rs232.h for the exchange):
// IoReady asks "good" and is ready only on the answer "yes"; a step asks "go?step=<n>" in the
// background. After every step job, failed or not, the cells that held a part are emptied: those
// parts went with the tape. A failed step becomes step_error -1 and last_error "query failed!
// <why>", the status word of the server included.
//
// Threads: as every tape feeder out (zio_reelout.h). Lock order: the state lock, the step lock,
// then the query lock of the exchange, which IoReady takes alone; the cells are emptied outside
// every lock, since that raises their signals.
#pragma once

#include "media/zio_reelin_rs232.h"
#include "media/zio_reelout.h"

// The texts of the tape feeder out's exchanges: its status word is read.
extern const step_server_texts reelout_rs232_texts;

class CTapeOut_rs232 : public CTapeOut {
public:
  CTapeOut_rs232(std::string name, std::string tag);

  // Clears a pending failure; 0.
  int Open() override;
  // Clears a pending failure; last_error keeps its text.
  void Close() override;
  // 1 when the server answers "good" with exactly "yes"; otherwise 0 and an error record. The
  // exchange's failures pass through.
  int IoReady() override;
  // BE_GENERIC "<tag> / Found a stepping out error!" while a failure is pending.
  void Step(int n) override;

  // One exchange with the step server of reelout_rs232_uri.
  std::string query(const std::string& url);
  std::string peer() const;

private:
  void step_job(int n);
  void step_request(int n);

  step_server_link m_link;
};
