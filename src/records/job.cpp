/*
 * Binds the shared record operations to table job9 and their change signal, stamping new rows.
 */
#include "records/job.h"

boost::signals2::signal<void()> sig_job_changed;

template <>
const record_kind_facts& record_kind<job_info_t>::facts() {
  static const record_kind_facts job = record_kind_facts_of("job", record_statements_of("job9"), sig_job_changed, true);
  return job;
}
