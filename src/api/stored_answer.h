// The answer of a set over the API, given once what it set is kept: an acknowledged value must be
// found again after a kill of the process, so the answer waits until every settings write queued so
// far is committed to the settings file (settings_db_when_stored). The route handler runs the set
// and returns; the server serves on, and the answer goes out when the drain that holds the writes
// has committed. The sets read in one turn of the server loop wait together: after the turn one
// waiter starts their drain, and their answers come back to the loop in one hand-over. A commit that fails answers status "501 Internal error." with {"code": BE_SQLITE,
// "error": {"info": the store's error text}} instead; the values stay set in the store, and its
// writer tries them again.
//
// Called on the API server thread, by a route handler or a body callback.
#pragma once

#include "net/am.h"

#include <functional>
#include <string>

// Writes the exchange's record with the answer given, and whether it is the failure's; on the
// server thread.
using stored_answer_log = std::function<void(const std::string& answer, bool failed)>;

// Answers the JSON text once the writes queued so far are in the file: at once when they are.
void answer_once_stored(am_response* response, std::string text, stored_answer_log log);
