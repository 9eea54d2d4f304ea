// The current job, opened at the machine bootstrap from the setting "last_job_id".
// Filled by the production records; until then job_open does nothing and the signal is never
// raised.
#pragma once

#include <boost/signals2/signal.hpp>

// Raised when the current job changes.
extern boost::signals2::signal<void()> sig_job_changed;

void job_open();
