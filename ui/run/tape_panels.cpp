/*
 * Runs the two tape feeder panels, which follow one pattern. The constructor maps private window
 * messages to handlers, OnInitDialog fills the controls from the feeder and then connects to its
 * notices, and OnSignal turns each notice into a posted message. The handlers read the feeder
 * again when the message is handled, so they show its state at that moment and not at the notice.
 * The feeder is held weakly, so they ask Object() for it and do nothing once it is gone.
 */
#include "ui/run/tape_panels.h"

#include "base/debug.h"
#include "base/locale.h"
#include "base/model.h"
#include "ui/panels/status_panel.h"

#include <boost/format.hpp>


namespace {

// Messages from OnSignal to the panel's own handlers. tp_slot needs a std::string payload in both
// panels and tp_colour in the tape output, because their handlers any_cast to that type and a
// message without it would throw.
constexpr unsigned tp_refresh = wm_user + 1;
constexpr unsigned tp_slot = wm_user + 2;
constexpr unsigned tp_counter = wm_user + 3;
constexpr unsigned tp_reset = wm_user + 4;
constexpr unsigned tp_colour = wm_user + 5;
constexpr unsigned tp_step_end = wm_user + 6;
constexpr unsigned tp_step_begin = wm_user + 7;

// What the two panels' templates share: title, counter, capacity and step lamp.
dialog_data tape_template(const char* title, dialog_rect counter_label, dialog_rect count, dialog_rect capacity) {
  // The control ids are CDlgTapeInInfo's, yet the tape output uses this template too. That works
  // because CDlgTapeOutInfo declares the same numbers for title, counter label, count, capacity
  // and step lamp, so an id changed in one class has to change in the other.
  dialog_data data;
  data.keys_to_tab = true;
  data.font = "MS Shell Dlg";
  data.size = {0, 0, 104, 208};
  data.controls[CDlgTapeInInfo::title_control] = template_control(control_kind::group, title, {7, 7, 90, 194});
  data.controls[CDlgTapeInInfo::counter_label] = template_control(control_kind::text, "Counter", counter_label);
  control_state edit = template_control(control_kind::edit, "", count);
  edit.read_only = true;
  data.controls[CDlgTapeInInfo::count_control] = edit;
  data.controls[CDlgTapeInInfo::capacity_control] = template_control(control_kind::text, "Capacity", capacity);
  data.controls[CDlgTapeInInfo::step_lamp] = lamp_control({7, 188, 15, 13});
  return data;
}

dialog_data tapein_template() {
  dialog_data data = tape_template("Tape In", {13, 25, 27, 8}, {50, 25, 40, 14}, {16, 153, 29, 8});
  data.controls[CDlgTapeInInfo::cell_lamp] = lamp_control({43, 51, 15, 13});
  data.controls[CDlgTapeInInfo::engaged_box] = template_control(control_kind::check_box, "Engaged", {49, 190, 44, 10});
  return data;
}

// Ties a cell's name in the slot map to its lamp id and the lamp's vertical place in the template.
struct tapeout_cell {
  const char* name;
  int lamp;
  int y;
};
// Both tapeout_template and lamp_of read this table, so a cell added here gets its lamp and its
// lookup together. No lamp may have id 0, which lamp_of returns for an unknown name.
constexpr tapeout_cell tapeout_cells[] = {{"Cell1", 1192, 49}, {"Cell2", 1193, 67}, {"Cell3", 1194, 84}, {"Cell4", 1195, 101}};

dialog_data tapeout_template() {
  dialog_data data = tape_template("Tape Out", {12, 27, 27, 8}, {49, 26, 40, 14}, {13, 153, 29, 8});
  for (const tapeout_cell& cell : tapeout_cells) data.controls[cell.lamp] = lamp_control({45, cell.y, 15, 13});
  return data;
}

// Counter and capacity of a feeder.
void set_count(control_state& count, control_state& capacity, int value, CZio& tape) {
  // The caller chooses the value, since the panels count differently: Taken() for the tape in,
  // Occupied() for the tape output.
  count.text = std::to_string(value);
  capacity.text = capacity_text(tape);
}

}  // namespace

CDlgTapeInInfo::CDlgTapeInInfo(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CTapeIn> tape)
    : dialog_window(windows, shown, tapein_template()), CFrontEnd(std::move(tape)), m_boxes(boxes) {
  // Refresh and counter notices both lead to a recount, as the handler reads everything it shows
  // from the feeder and needs nothing from the message.
  on_message(tp_refresh, [this](const window_message&) { OnCountRefresh(); });
  on_message(tp_counter, [this](const window_message&) { OnCountRefresh(); });
  on_message(tp_slot, [this](const window_message& message) { OnCellLampRefresh(message); });
  for (const unsigned step : {tp_step_end, tp_step_begin})
    on_message(step, [this](const window_message&) {
      if (exists()) show_lamp(*this, step_lamp, lamp_bitmap::cyan);
    });
  on_command(engaged_box, [this] { OnBnClickedEngaged(); });
}

// The window is destroyed here and not left to the base destructor, where a virtual call would no
// longer reach this class's OnDestroy and its Disconnect.
CDlgTapeInInfo::~CDlgTapeInInfo() { DestroyWindow(); }

void CDlgTapeInInfo::Retranslate() {
  retranslate_controls(*this, {{title_control, "TapeIn"}, {counter_label, "Counter"}, {engaged_box, "Engaged"}});
}

void CDlgTapeInInfo::OnInitDialog() {
  // Comes first because it sets the title to the plain translated word, which the name and angle
  // then replace. Run later, it would wipe them out.
  Retranslate();
  if (const std::shared_ptr<CTapeIn> tape = Object()) {
    control_of(title_control).text = (boost::format("%s [%0.2f]") % tape->ZioName() % to_fixed_text(tape->Angle(), 1)).str();
    set_count(control_of(count_control), control_of(capacity_control), tape->Taken(), *tape);
    const int model = machine_code();
    if (model == 110 || model == 111 || model == 8 || model == 9) {
      // These machines keep their feeder in use.
      control_of(engaged_box).enabled = false;
      tape->Use(true);
    }
    // Read after the forced Use(true), so on those four machine codes the greyed box reflects the
    // feeder's state after that call.
    control_of(engaged_box).checked = tape->Used();
    for (const auto& [name, cell] : tape->GetSlotMap()) {
      // The template has one cell lamp, so a slot map with "Cell1" and "Cell2" lights the lamp for
      // the first and raises an error box for the second.
      if (name == "Cell1") show_lamp(*this, cell_lamp, part_lamp(*cell));
      else m_boxes.box(message_kind::error, "", translate_str("oops. invalid cell id."));
    }
  }
  Connect([this](record notification) { OnSignal(std::move(notification)); });
}

void CDlgTapeInInfo::OnDestroy() { Disconnect(); }

void CDlgTapeInInfo::OnSignal(record notification) {
  // A notice without text is dropped before the switch, even for codes that use no text, so the
  // moves below can dereference it.
  if (!notification.text) return;
  switch (notification.code) {
    case ZIO_SIG_REFRESH: PostMessage(tp_refresh); return;
    case ZIO_SIG_COLOR: PostMessage(tp_colour); return;
    // The name is moved into the message because the notice is gone by the time the GUI thread
    // handles it.
    case ZIO_SIG_SLOT: PostMessage(tp_slot, 0, std::move(*notification.text)); return;
    case ZIO_SIG_COUNTER: PostMessage(tp_counter); return;
    case ZIO_SIG_STEP_BEGIN: PostMessage(tp_step_begin); return;
    case ZIO_SIG_STEP_END: PostMessage(tp_step_end); return;
    default: BOT_LOG(fatal) << "check 0 failed. ";
  }
}

void CDlgTapeInInfo::OnCountRefresh() {
  // The message was posted earlier, so the window may have closed in the meantime.
  if (!exists()) return;
  if (const std::shared_ptr<CTapeIn> tape = Object()) {
    set_count(control_of(count_control), control_of(capacity_control), tape->Taken(), *tape);
    changed();
  }
}

void CDlgTapeInInfo::OnCellLampRefresh(const window_message& message) {
  if (!exists()) return;
  // The reference points into the message's payload and holds for this call.
  const std::string& name = std::any_cast<const std::string&>(message.payload);
  if (name != "Cell1") {
    // The feeder has no other cell, and the panel no lamp for one.
    BOT_LOG(fatal) << "check m[readable] failed. ";
    return;
  }
  const std::shared_ptr<CTapeIn> tape = Object();
  if (!tape) return;
  const auto slots = tape->GetSlotMap();
  // Looks the cell up afresh, so of several queued notices for it each shows the part present now.
  // A cell missing from the map leaves the lamp as it was.
  if (const auto cell = slots.find(name); cell != slots.end()) show_lamp(*this, cell_lamp, part_lamp(*cell->second));
}

void CDlgTapeInInfo::OnBnClickedEngaged() {
  const std::shared_ptr<CTapeIn> tape = Object();
  if (!tape) return;
  const bool checked = control(engaged_box).checked;
  // The journal entry is made before the feeder is switched. Its result goes to show_kept and is
  // not tested here, so a returned journal failure does not hold back the switch.
  show_kept(m_boxes, journal_switch(checked, "tapein_on", "tapein_off", "tapein", tape->ZioName()));
  tape->Use(checked);
}

std::optional<rgb_colour> tapeout_colour_lamp(int code) {
  constexpr lamp_bitmap by_code[] = {lamp_bitmap::red,    lamp_bitmap::blue, lamp_bitmap::green, lamp_bitmap::dark,
                                     lamp_bitmap::violet, lamp_bitmap::cyan, lamp_bitmap::yellow};
  // Both ends are checked before indexing: 4 gives violet, while -1 and 7 give no colour. The
  // position in by_code is the code, so reordering the list changes what each code shows.
  if (code < 0 || code >= static_cast<int>(std::size(by_code))) return std::nullopt;
  return lamp_colour(by_code[code]);
}

CDlgTapeOutInfo::CDlgTapeOutInfo(window_system& windows, renderer& shown, std::weak_ptr<CTapeOut> tape)
    : dialog_window(windows, shown, tapeout_template()), CFrontEnd(std::move(tape)) {
  // A refresh notice changes nothing here. The count follows the counter and reset notices
  // instead.
  on_message(tp_refresh, [](const window_message&) {});
  on_message(tp_slot, [this](const window_message& message) { OnSlotLamp(message); });
  on_message(tp_counter, [this](const window_message&) { OnCountRefresh(); });
  on_message(tp_reset, [this](const window_message&) { OnCountRefresh(); });
  on_message(tp_colour, [this](const window_message& message) { OnCellColour(message); });
  for (const unsigned step : {tp_step_end, tp_step_begin})
    on_message(step, [this](const window_message&) {
      if (exists()) show_lamp(*this, step_lamp, lamp_bitmap::cyan);
    });
}

CDlgTapeOutInfo::~CDlgTapeOutInfo() { DestroyWindow(); }

void CDlgTapeOutInfo::Retranslate() { retranslate_controls(*this, {{title_control, "TapeOut"}, {counter_label, "Counter"}}); }

int CDlgTapeOutInfo::lamp_of(const std::string& cell) {
  for (const tapeout_cell& known : tapeout_cells)
    if (cell == known.name) return known.lamp;
  return 0;
}

void CDlgTapeOutInfo::OnInitDialog() {
  Retranslate();
  if (const std::shared_ptr<CTapeOut> tape = Object()) {
    // The suffix is decided once, when the dialog opens. No handler here rewrites the title later.
    control_of(title_control).text = (boost::format("%s [%0.2f]") % tape->ZioName() % tape->Angle()).str() +
                                     (tape->Used() ? "" : translate_str("[Disabled]"));
    set_count(control_of(count_control), control_of(capacity_control), tape->Occupied(), *tape);
    // A cell without a lamp is passed over silently here, whereas a slot notice for such a cell is
    // logged in OnSlotLamp.
    for (const auto& [name, cell] : tape->GetSlotMap())
      if (const int lamp = lamp_of(name)) show_lamp(*this, lamp, part_lamp(*cell));
  }
  Connect([this](record notification) { OnSignal(std::move(notification)); });
}

void CDlgTapeOutInfo::OnDestroy() { Disconnect(); }

void CDlgTapeOutInfo::OnSignal(record notification) {
  if (!notification.text) return;
  switch (notification.code) {
    case ZIO_SIG_REFRESH: PostMessage(tp_refresh); return;
    case ZIO_SIG_COLOR: PostMessage(tp_colour, 0, std::move(*notification.text)); return;
    case ZIO_SIG_RESET: PostMessage(tp_reset); return;
    case ZIO_SIG_SLOT: PostMessage(tp_slot, 0, std::move(*notification.text)); return;
    case ZIO_SIG_COUNTER: PostMessage(tp_counter); return;
    case ZIO_SIG_STEP_BEGIN: PostMessage(tp_step_begin); return;
    case ZIO_SIG_STEP_END: PostMessage(tp_step_end); return;
    default: BOT_LOG(fatal) << "check 0 failed. ";
  }
}

void CDlgTapeOutInfo::OnCountRefresh() {
  if (!exists()) return;
  if (const std::shared_ptr<CTapeOut> tape = Object()) {
    set_count(control_of(count_control), control_of(capacity_control), tape->Occupied(), *tape);
    changed();
  }
}

void CDlgTapeOutInfo::OnSlotLamp(const window_message& message) {
  if (!exists()) return;
  const std::string& name = std::any_cast<const std::string&>(message.payload);
  const int lamp = lamp_of(name);
  // Tested before the feeder is asked, so an unknown name is logged even when the feeder is gone.
  if (lamp == 0) {
    BOT_LOG(fatal) << "check obj failed. ";
    return;
  }
  const std::shared_ptr<CTapeOut> tape = Object();
  if (!tape) return;
  const auto slots = tape->GetSlotMap();
  if (const auto cell = slots.find(name); cell != slots.end()) show_lamp(*this, lamp, part_lamp(*cell->second));
}

void CDlgTapeOutInfo::OnCellColour(const window_message& message) {
  if (!exists()) return;
  // The payload carries a cell name and a colour code, which colour_notice splits. Text it cannot
  // split gives an empty result and is ignored.
  const auto notice = colour_notice(std::any_cast<const std::string&>(message.payload));
  if (!notice || !Object()) return;
  // The colour comes from the notice and not from the cell's part, so it stays until the next slot
  // or colour notice for that cell. A code outside the table passes an empty colour on.
  if (const int lamp = lamp_of(notice->first)) set_lamp_colour(lamp, tapeout_colour_lamp(notice->second));
}
