// The current project, opened at the machine bootstrap from the setting "last_project_id".
// Filled by the production records; until then project_open does nothing and the signal is never
// raised.
#pragma once

#include <boost/signals2/signal.hpp>

// Raised when the current project changes.
extern boost::signals2::signal<void()> sig_project_changed;

void project_open();
