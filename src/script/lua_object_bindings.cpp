#include "script/lua_object_bindings.h"

#include "base/ptime_utils.h"
#include "lua/lua_bind.h"
#include "lua/scriptify.h"
#include "machine/Parcel.h"
#include "machine/zio.h"
#include "machine/zu_slot.h"
#include "media/zio_manual_tray.h"
#include "media/zio_reelin.h"
#include "media/zio_reelout.h"
#include "media/zio_tubein.h"
#include "media/zio_tubeout.h"
#include "sites/zu_device.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace {

// The members every medium and site offers, in the order scripts have always seen them.
#define ZIO_COMMON_MEMBERS(X) \
  X(sig_slot_update)          \
  X(sig_color_update)         \
  X(sig_reset_update)         \
  X(sig_counter_update)       \
  X(IsUsed)                   \
  X(Used)                     \
  X(Sync_Used)                \
  X(Use)                      \
  X(ZioName)                  \
  X(ZioTag)                   \
  X(z_limit)                  \
  X(z_place_wait)             \
  X(z_pick_wait)              \
  X(z_place_gap)              \
  X(z_pick_gap)               \
  X(Pick_Angle)               \
  X(Place_Angle)              \
  X(Angle)                    \
  X(conf_load)                \
  X(GetCellNo)                \
  X(iocap_get)                \
  X(iocap_set)                \
  X(use_iocap_get)            \
  X(use_iocap_set)            \
  X(id)                       \
  X(fill)                     \
  X(post)                     \
  X(js_post)                  \
  X(js_get)                   \
  X(key_cells)                \
  X(Open)                     \
  X(Close)                    \
  X(Begin)                    \
  X(End)                      \
  X(Reset)                    \
  X(Wait_Reset)               \
  X(Next_Reset)               \
  X(Clear_Reset)              \
  X(eXchng)                   \
  X(Place_Current)            \
  X(Pick_Current)             \
  X(Pick_Next)                \
  X(Place_Next)               \
  X(BeginPick)                \
  X(BeginCellPick)            \
  X(EndCellPick)              \
  X(AfterCellPick)            \
  X(EndPick)                  \
  X(Pick_Skip)                \
  X(Place_Skip)               \
  X(Pick_Endp)                \
  X(Remnant)                  \
  X(Taken)                    \
  X(BeginPlace)               \
  X(BeginCellPlace)           \
  X(EndCellPlace)             \
  X(AfterCellPlace)           \
  X(EndPlace)                 \
  X(Place_Endp)               \
  X(Unoccupied)               \
  X(Occupied)

// The usertype of a medium or site class with the common members bound; its own members follow.
// A member pointer of CZio calls through the object, so a virtual one runs the object's own class.
template <class T>
void bind_common(luab::usertype<T>& type) {
#define ZIO_COMMON_BIND(member) type.method(#member, &CZio::member);
  ZIO_COMMON_MEMBERS(ZIO_COMMON_BIND)
#undef ZIO_COMMON_BIND
}

// The tape output's last step error as two results (no error, the text); the call waits for the
// step jobs, so it lets the Lua lock go like every bound call.
int tape_out_last_error(lua_State* L) {
  const std::shared_ptr<CTapeOut> tape = luab::check_object<CTapeOut>(L, 1);
  std::pair<std::string, bool> last;
  std::string failure;
  bool failed = false;
  {
    const luab::lua_lock_release unlocked;
    try {
      last = tape->Last_Error();
    } catch (...) {
      failure = luab::current_exception_text();
      failed = true;
    }
  }
  if (failed) luab::raise(L, failure);
  lua_pushboolean(L, last.second ? 1 : 0);
  luab::push_value(L, last.first);
  return 2;
}

// The trays hand out their corners as their own slot class; scripts know them as Slot.
template <std::shared_ptr<CSlot_p> (CManualTray::*corner)()>
std::shared_ptr<CSlot> tray_corner(CManualTray& tray) {
  return (tray.*corner)();
}

void register_device(lua_State* L) {
  luab::usertype<CZuDevice> type(L, "Device");
  type.constructor([](const std::string& name, const std::shared_ptr<CZuClamp>& clamp) {
    return std::make_shared<CZuDevice>(name, clamp);
  });
  bind_common(type);
  type.method("set_vision_readystatus", &CZuDevice::set_vision_readystatus)
      .method("get_vision_readystatus", &CZuDevice::get_vision_readystatus)
      .method("OpenTop", &CZuDevice::OpenTop)
      .method("CloseTop", &CZuDevice::CloseTop)
      .method("validate_ords", &CZuDevice::validate_ords);
}

void register_reelout(lua_State* L) {
  luab::usertype<CTapeOut> type(L, "ReelOut");
  bind_common(type);
  type.method("IoReady", &CTapeOut::IoReady).method("Step", &CTapeOut::Step);
  lua_pushcfunction(L, &tape_out_last_error);
  luab::add_method(L, "Last_Error");
  type.method("Wait", &CTapeOut::Wait);
}

void register_reelin(lua_State* L) {
  luab::usertype<CTapeIn> type(L, "ReelIn");
  bind_common(type);
  type.method("Step", &CTapeIn::Step).method("Stop", &CTapeIn::Stop).method("Wait", &CTapeIn::Wait);
}

template <class T>
void register_tube(lua_State* L, const char* name) {
  luab::usertype<T> type(L, name);
  bind_common(type);
  type.method("get_cell_counters", &CTube::get_cell_counters);
}

void register_tray(lua_State* L) {
  luab::usertype<CManualTray> type(L, "Tray");
  bind_common(type);
  type.method("rehash", &CManualTray::rehash)
      .method("build", &CManualTray::build)
      .method("calc", &CManualTray::calc)
      // Scripts name the start cell by column and row, as the tray's grid is drawn.
      .method("start_cell", [](CManualTray& tray, int column, int row) { tray.start_cell({row, column}); })
      .method("Row", &CManualTray::Row)
      .method("Col", &CManualTray::Col)
      .method("Dir", &CManualTray::Dir)
      .method("key_cells", &CManualTray::key_cells)
      .method("retrieve_northwest", &tray_corner<&CManualTray::retrieve_northwest>)
      .method("retrieve_northeast", &tray_corner<&CManualTray::retrieve_northeast>)
      .method("retrieve_southeast", &tray_corner<&CManualTray::retrieve_southeast>);
}

void register_slot(lua_State* L) {
  luab::usertype<CSlot> type(L, "Slot");
  type.method("IsUsed", &CSlot::IsUsed)
      .method("Used", &CSlot::Used)
      .method("Use", &CSlot::Use)
      .method("Sync_Used", &CSlot::Sync_Used)
      .method("color_code", [](const CSlot& slot) { return static_cast<int>(slot.color_code()); })
      .method("do_not_touch_get", &CSlot::do_not_touch_get)
      .method("do_not_touch_set", &CSlot::do_not_touch_set)
      .method("do_not_yell_get", &CSlot::do_not_yell_get)
      .method("do_not_yell_set", &CSlot::do_not_yell_set)
      .method("nozzle_reachable_get", &CSlot::nozzle_reachable_get)
      .method("nozzle_reachable_set", &CSlot::nozzle_reachable_set)
      .method("camera_reachable_get", &CSlot::camera_reachable_get)
      .method("camera_reachable_set", &CSlot::camera_reachable_set)
      .method("Load", &CSlot::Load)
      .method("Unload", &CSlot::Unload)
      .method("node_name", &CSlot::node_name)
      .method("GetSlotName", &CSlot::GetSlotName)
      .method("GetZio", &CSlot::GetZio)
      .method("update_position", &CSlot::update_position)
      .method("update_result", &CSlot::update_result)
      .method("update_usable", &CSlot::update_usable)
      .method("update_parcel", &CSlot::update_parcel)
      .method("update_height", [](CSlot& slot) { slot.update_height(); })
      .method("update_status", &CSlot::update_status)
      .method("set_org", &CSlot::set_org)
      .method("persist", &CSlot::persist)
      .method("load_from_db", &CSlot::load_from_db)
      .method("height_watch", &CSlot::height_watch)
      .method("height_watcher",
              [](CSlot& slot, int code, const std::shared_ptr<CSlot>& source) { return slot.height_watcher(code, source.get()); })
      .method("get_slot_height_update_signal", [](const std::shared_ptr<CSlot>& slot) {
        return std::shared_ptr<CSlot::height_signal_t>(slot, &slot->get_slot_height_update_signal());
      });
}

void register_parcel(lua_State* L) {
  luab::usertype<CParcel> type(L, "Parcel");
  type.constructor([] { return CParcel(); })
      .constructor([](std::int64_t id) { return CParcel(id); })
      .method("status_code", &CParcel::status_code)
      .method("set_status_code", &CParcel::set_status_code)
      .method("pick_at", &CParcel::pick_at)
      .method("start_at", &CParcel::start_at)
      .method("stop_at", &CParcel::stop_at)
      .method("id", &CParcel::id)
      .method("set_nozzle_in_nid", &CParcel::set_nozzle_in_nid)
      .method("get_nozzle_in_nid", &CParcel::get_nozzle_in_nid)
      .method("set_nozzle_out_nid", &CParcel::set_nozzle_out_nid)
      .method("get_nozzle_out_nid", &CParcel::get_nozzle_out_nid)
      .method("set_device_socket", &CParcel::set_device_socket)
      .method("get_device_socket", &CParcel::get_device_socket)
      .method("set_out_cell", &CParcel::set_out_cell)
      .method("get_out_cell", &CParcel::get_out_cell)
      .method("set_in_cell", &CParcel::set_in_cell)
      .method("get_in_cell", &CParcel::get_in_cell)
      .method("set_dest_socket", &CParcel::set_dest_socket)
      .method("get_dest_socket", &CParcel::get_dest_socket)
      .method("set_dest_slot", &CParcel::set_dest_slot)
      .method("get_dest_slot", &CParcel::get_dest_slot)
      .method("set_mark", &CParcel::set_mark)
      .method("get_mark", &CParcel::get_mark)
      .method("set_embed", &CParcel::set_embed)
      .method("get_embed", &CParcel::get_embed)
      .method("place_at", &CParcel::place_at)
      .method("is_dirty", &CParcel::is_dirty);
  // The only other time value a script is given is the machine's start; a part's times are
  // written from the text of a UTC time ("YYYY-MM-DD HH:MM:SS").
  luab::set_function(L, "utc_time", [](const std::string& text) { return ptime_from_text(text); });
}

}  // namespace

void lua_install_object_usertypes() {
  lua_set_registration(lua_registration::device, register_device);
  lua_set_registration(lua_registration::reelout, register_reelout);
  lua_set_registration(lua_registration::reelin, register_reelin);
  lua_set_registration(lua_registration::tubeout, [](lua_State* L) { register_tube<CTubeOut>(L, "TubeOut"); });
  lua_set_registration(lua_registration::tubein, [](lua_State* L) { register_tube<CTubeIn>(L, "TubeIn"); });
  lua_set_registration(lua_registration::tray, register_tray);
  lua_set_registration(lua_registration::slot, register_slot);
  lua_set_registration(lua_registration::parcel, register_parcel);
}
