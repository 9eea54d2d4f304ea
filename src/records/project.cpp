/*
 * Binds the shared record operations to table project9 and their change signal, without stamping
 * new rows.
 */
#include "records/project.h"

boost::signals2::signal<void()> sig_project_changed;

template <>
const record_kind_facts& record_kind<project_info_t>::facts() {
  static const record_kind_facts project = record_kind_facts_of("project", record_statements_of("project9"), sig_project_changed, false);
  return project;
}
