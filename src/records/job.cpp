#include "records/job.h"

boost::signals2::signal<void()> sig_job_changed;

void job_open() {}
