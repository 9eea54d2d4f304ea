// The exchange of a used-up input or a full output during a run, shared by the automatic and the
// package-conversion runs: the medium marked for its reset, the event journalled before and after
// the medium's own exchange, and the reset of the media so marked when a run reaches them again.
//
// An automatic tray stacker exchanges its tray by itself and is reset within the exchange (before
// it with automatic_instant_refresh on, after it with the key off); every other medium's eXchng
// ends the run with its request to the operator, and stays marked until the next run resets it.
//
// Runs on the job thread; every failure is a botex that ends the run.
#pragma once

#include <memory>
#include <vector>

class CZio;

namespace bnw {

// The kinds the exchange steps tell apart: a tape or tube feeder in, a tape or tube feeder out, a
// tray of any kind (the stacker, the ancillary and the reject trays included).
bool is_feeder_in(const CZio& medium);
bool is_feeder_out(const CZio& medium);
bool is_tray(const CZio& medium);

// Reset, then the medium's reset and counter signals.
void reset_medium(CZio& medium);
// reset_medium of each medium marked for its reset (CZio::Wait_Reset), in list order.
void reset_waiting(const std::vector<std::shared_ptr<CZio>>& media);

// The event of the medium's exchange: type "session", the medium's tag as origin, no information.
void journal_exchange(const CZio& medium, const char* event);
// Whether an exchange resets a stacker within it; the reject sinks and the ancillary tray wait for
// the reset of the next pass instead.
enum class stacker_refresh { by_key, none };
// The event, eXchng, the event again; with by_key the stacker reset around it as the header says.
void exchange_journalled(const std::shared_ptr<CZio>& medium, const char* event,
                         stacker_refresh refresh = stacker_refresh::by_key);
// Marked for its reset, the camera to its zero position, then exchange_journalled.
void exchange_medium(const std::shared_ptr<CZio>& medium, const char* event);

// The outputs of the run marked for their reset reset, then each full one exchanged as "sink
// exchange": a feeder out only while its capacity is counted, a tray always. BE_GENERIC
// "<NOT HERE>" for an output of another kind.
void exchange_full_sinks();

}  // namespace bnw
