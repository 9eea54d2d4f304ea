/*
 * Traces the bootstrap's service query, whose constant answer is then discarded.
 */
#include "app/zup.h"

#include "base/debug.h"

service_state service_query_status(const std::string&) { return service_state::not_installed; }

void zup_boot() {
  scope_tracer tracer("zup_boot");
  service_query_status("zup");
}
