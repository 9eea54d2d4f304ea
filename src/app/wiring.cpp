#include "app/wiring.h"

#include "api/json_api.h"
#include "app/boot.h"
#include "app/boot_ui.h"
#include "avatar/zu_avatar.h"
#include "base/signals.h"
#include "machine/Parcel.h"
#include "machine/zio.h"
#include "net/am.h"
#include "options/options.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "script/lua_bindings.h"
#include "script/lua_object_bindings.h"

namespace {

// The media key their fill information by the current job's name, each new part takes the current
// session's rowid, and the medium flow takes its device keys from the current project's info.
void wire_records() {
  zio_set_job_name_source([]() {
    std::optional<std::string> name;
    job_records::read_current([&name](const job_info_t& job) { name = job.name; });
    return name;
  });
  parcel_set_session_source([]() {
    std::optional<std::int64_t> rowid;
    session_records::read_current([&rowid](const session_info_t& session) { rowid = session.rowid; });
    return rowid;
  });
  machine_io_set_project_source(
      [](const project_info_reader& read) {
        return project_records::read_current([&read](const project_info_t& project) { read(project.info); });
      },
      project_records::replacements);
}

// A raise of sig_probe_home homes the machine once: the headless homing is connected once however
// often the layers are wired, and blocked while a window answers the signal.
boost::signals2::scoped_connection headless_homing;

void wire_headless_homing() { headless_homing = sig_probe_home.connect(zubal_probe_home_on_worker); }

}  // namespace

void wire_layers() {
  lua_install_registrations();
  avatar_set_release_hook(lua_clear_machine_globals);
  lua_install_object_usertypes();
  am_set_route_source(api_route_families);
  api_set_machine_reload(vardex_reload);
  wire_records();
  wire_headless_homing();
}

boost::signals2::shared_connection_block block_headless_homing() {
  return boost::signals2::shared_connection_block(headless_homing);
}
