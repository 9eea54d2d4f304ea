/*
 * Builds and runs a small dialog that mirrors one slot. The constructor picks the template and
 * binds panel messages and the check to handlers; OnInitDialog fills the controls from the slot
 * and then connects to its notices. From there OnSignal turns a notice into a posted message that
 * carries no values, and the handler reads the slot afresh, so it shows the state at drawing time
 * and not at raising time. Clicks run the other way: OnBnClickedOn writes the check's state into
 * the slot under device_mutex and wakes a waiter on device_cond.
 */
#include "ui/panels/socket_panel.h"

#include "base/locale.h"
#include "machine/Parcel.h"
#include "machine/zu_socket.h"
#include "options/options.h"
#include "sites/zu_device.h"
#include "ui/panels/status_panel.h"

#include <boost/format.hpp>

#include <mutex>

namespace {

constexpr unsigned sm_part = wm_user + 1;
constexpr unsigned sm_result = wm_user + 2;
constexpr unsigned sm_usable = wm_user + 3;
constexpr unsigned sm_position = wm_user + 4;
constexpr unsigned sm_status = wm_user + 5;
constexpr unsigned sm_colour = wm_user + 6;

// Both layouts fill the same control ids, so the handlers need not know which one was built. The
// caption of the check does carry meaning: OnInitDialog translates it only when the template gave
// it some text. The two edits are display only in either layout, hence the shared lines after the
// branch.
dialog_data socket_template(bool eight) {
  dialog_data data;
  data.keys_to_tab = true;
  auto& c = data.controls;
  if (eight) {
    // The grid's 60 pixels leave the counts no room beside the code: the check, the code and the
    // lamp share the upper row, and the counts take the lower one whole.
    data.size = {0, 0, 42, 42};
    c[CDlgDeviceSocketInfo::title_control] = template_control(control_kind::group, "S4", {0, 0, 40, 39});
    c[CDlgDeviceSocketInfo::on_box] = template_control(control_kind::check_box, "", {3, 12, 12, 10});
    c[CDlgDeviceSocketInfo::code_control] = template_control(control_kind::edit, "", {16, 9, 12, 13});
    c[CDlgDeviceSocketInfo::lamp_control_id] = lamp_control({29, 9, 9, 12});
    c[CDlgDeviceSocketInfo::counts_control] = template_control(control_kind::edit, "", {3, 24, 35, 14});
  } else {
    data.size = {0, 0, 72, 42};
    c[CDlgDeviceSocketInfo::title_control] = template_control(control_kind::group, "S4", {0, 0, 72, 42});
    c[CDlgDeviceSocketInfo::on_box] = template_control(control_kind::check_box, "A14", {6, 12, 29, 10});
    c[CDlgDeviceSocketInfo::code_control] = template_control(control_kind::edit, "", {6, 24, 12, 14});
    c[CDlgDeviceSocketInfo::lamp_control_id] = lamp_control({49, 7, 16, 15});
    c[CDlgDeviceSocketInfo::counts_control] = template_control(control_kind::edit, "", {24, 24, 42, 14});
  }
  c[CDlgDeviceSocketInfo::code_control].read_only = true;
  c[CDlgDeviceSocketInfo::counts_control].read_only = true;
  return data;
}

// A slot that is not a CSocket has no colour of its own and counts as SLOT_COLOR_NONE.
int colour_of(const CSlot& slot) {
  const auto* socket = dynamic_cast<const CSocket*>(&slot);
  return socket ? socket->get_color() : SLOT_COLOR_NONE;
}

}  // namespace

bool eight_socket_layout() {
  const std::string model = option_machine_io_model_value();
  return model == "S8" || model == "M8";
}

std::string socket_title(const CSlot& slot) { return slot.GetSlotName() + (slot.is_bad() ? "(BAD)" : ""); }

// With 7 passes, 2 fails and a part whose embed is 3 this gives "7/9 [3]". An empty slot that is
// not a CSocket gives "0/0 [-1]".
std::string socket_counts(const CSlot& slot) {
  const auto* socket = dynamic_cast<const CSocket*>(&slot);
  const int pass = socket ? socket->GetPass() : 0;
  const int fail = socket ? socket->GetFail() : 0;
  const std::shared_ptr<CParcel> part = slot.GetPayload();
  return (boost::format("%1%/%2% [%3%]") % pass % (pass + fail) % (part ? part->get_embed() : -1)).str();
}

std::optional<rgb_colour> socket_fill(int colour) {
  const std::optional<slot_rgb> fill = slot_color_rgb(colour);
  if (!fill) return std::nullopt;
  return rgb_colour{fill->red, fill->green, fill->blue};
}

rgb_colour socket_title_colour(int colour) { return socket_fill(colour).value_or(rgb_colour{0, 0, 0}); }

CDlgDeviceSocketInfo::CDlgDeviceSocketInfo(window_system& windows, renderer& shown, prompter& boxes, bool eight,
                                           std::weak_ptr<CSlot> slot)
    : dialog_window(windows, shown, socket_template(eight)), CFrontEnd(std::move(slot)), m_boxes(boxes) {
  on_message(sm_part, [this](const window_message&) { OnPartLamp(); });
  on_message(sm_status, [this](const window_message&) { OnPartLamp(); });
  on_message(sm_result, [this](const window_message&) { OnResult(); });
  on_message(sm_usable, [this](const window_message&) { OnUsable(); });
  on_message(sm_colour, [this](const window_message&) { OnColour(); });
  on_command(on_box, [this] { OnBnClickedOn(); });
}

// The window is destroyed here and not left to the base destructor, because by then a virtual call
// would no longer reach this class's OnDestroy, which disconnects from the slot.
CDlgDeviceSocketInfo::~CDlgDeviceSocketInfo() { DestroyWindow(); }

void CDlgDeviceSocketInfo::set_title(const CSlot& slot) {
  control_state& title = control_of(title_control);
  title.text = socket_title(slot);
  title.fill = socket_fill(colour_of(slot));
  title.text_colour = socket_title_colour(colour_of(slot));
}

void CDlgDeviceSocketInfo::OnInitDialog() {
  Retranslate();
  if (const std::shared_ptr<CSlot> slot = Object()) {
    set_title(*slot);
    // The eight-socket template's check has no room for a caption beside its box: it keeps none.
    if (!control(on_box).text.empty()) control_of(on_box).text = translate_str("On");
    control_of(on_box).checked = slot->Used();
    show_lamp(*this, lamp_control_id, part_lamp(*slot));
    control_of(counts_control).text = socket_counts(*slot);
  }
  Connect([this](record notification) { OnSignal(std::move(notification)); });
}

void CDlgDeviceSocketInfo::OnDestroy() { Disconnect(); }

void CDlgDeviceSocketInfo::OnSignal(record notification) {
  // A notice without text is dropped whatever its code.
  if (!notification.text) return;
  switch (notification.code) {
    case SLOT_SIG_PAYLOAD: PostMessage(sm_part); return;
    case SLOT_SIG_RESULT: PostMessage(sm_result); return;
    case SLOT_SIG_POSITION: PostMessage(sm_position); return;
    case SLOT_SIG_USABLE: PostMessage(sm_usable); return;
    case SLOT_SIG_STATUS: PostMessage(sm_status); return;
    case SLOT_SIG_COLOR: PostMessage(sm_colour); return;
    default: return;
  }
}

void CDlgDeviceSocketInfo::OnPartLamp() {
  if (!exists()) return;
  const std::shared_ptr<CSlot> slot = Object();
  if (!slot) return;
  // part_lamp knows only the part, so yellow has to be added here. A part with code -1 is cyan,
  // and turns yellow if its site is RUNNING; a part with code 0 stays green even then. A site that
  // is gone or is not a CZuDevice casts to null and leaves the lamp cyan.
  lamp_bitmap lamp = part_lamp(*slot);
  if (lamp == lamp_bitmap::cyan) {
    // A part being programmed.
    const auto site = std::dynamic_pointer_cast<CZuDevice>(slot->GetZio().lock());
    if (site && site->GetStatus() == RUNNING) lamp = lamp_bitmap::yellow;
  }
  show_lamp(*this, lamp_control_id, lamp);
}

void CDlgDeviceSocketInfo::OnResult() {
  if (!exists()) return;
  const auto socket = std::dynamic_pointer_cast<CSocket>(Object());
  if (!socket) return;
  control_of(code_control).text = std::to_string(socket->GetPayloadCode());
  control_of(counts_control).text = socket_counts(*socket);
  // Once the part has left, the lamp is not touched here: OnPartLamp turns it dark on the payload
  // or status message. The code and the counts are still refreshed.
  if (socket->GetPayload()) show_lamp(*this, lamp_control_id, part_lamp(*socket));
  else changed();
}

void CDlgDeviceSocketInfo::OnUsable() {
  if (!exists()) return;
  const std::shared_ptr<CSlot> slot = Object();
  if (!slot) return;
  // The title is rebuilt along with the check, so that its "(BAD)" suffix follows the slot too.
  control_of(on_box).checked = slot->Used();
  set_title(*slot);
  changed();
}

void CDlgDeviceSocketInfo::OnColour() {
  if (!exists()) return;
  if (const std::shared_ptr<CSlot> slot = Object()) {
    set_title(*slot);
    changed();
  }
}

void CDlgDeviceSocketInfo::OnBnClickedOn() {
  const std::shared_ptr<CSlot> slot = Object();
  if (!slot) return;
  // Declared outside the locked block so that a journal failure outlives the lock and can be shown
  // after it.
  std::exception_ptr journal_failure;
  {
    const std::lock_guard lock(device_mutex);
    const bool ticked = control(on_box).checked;
    // The journal row is written before the switch, and journal_switch hands a failure back
    // instead of throwing it. A failed journal therefore does not keep the slot from being
    // switched.
    journal_failure = journal_switch(ticked, "socket_on", "socket_off", "socket", slot->node_name());
    slot->Use(ticked);
    if (const auto socket = std::dynamic_pointer_cast<CSocket>(slot)) socket->hunger_reset();
    // The notified thread can go on only after this block releases the mutex, and so finds the
    // switch and the hunger reset both done.
    device_cond.notify_one();
  }
  // Ticking and unticking both clear the colour a run left on the socket.
  if (const auto socket = std::dynamic_pointer_cast<CSocket>(slot)) socket->set_color(SLOT_COLOR_NONE);
  // The sites' status writes wait for the mutex: the box comes only once it is free.
  show_kept(m_boxes, journal_failure);
}
