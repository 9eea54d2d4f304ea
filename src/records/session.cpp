#include "records/session.h"

boost::signals2::signal<void()> sig_session_changed;

void session_open() {}
