// The machine bootstrap's look at the helper service "zup" of the installation. There is no service
// manager here: the query layer reports every service as not installed, which the bootstrap
// accepts, so the step never fails. Runs on the start-up worker.
#pragma once

#include <string>

enum class service_state { not_installed, stopped, running };

// The state of the named service as the service manager reports it.
service_state service_query_status(const std::string& name);

// Queries the service "zup" in its trace scope; neither the result nor the state is used.
void zup_boot();
