// The current session, opened at the machine bootstrap from the setting "last_session_id".
// Filled by the production records; until then session_open does nothing and the signal is never
// raised.
#pragma once

#include <boost/signals2/signal.hpp>

// Raised when the current session changes.
extern boost::signals2::signal<void()> sig_session_changed;

void session_open();
