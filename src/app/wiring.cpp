#include "app/wiring.h"

#include "api/json_api.h"
#include "app/boot.h"
#include "net/am.h"

void wire_layers() {
  am_set_route_source(api_route_families);
  api_set_machine_reload(vardex_reload);
}
