/*
 * Builds the dialogs of the two tube panels from one shared layout and keeps their controls in
 * step with the tube. A notice from the tube enters OnSignal, which only posts a window message;
 * its handler then reads the tube afresh through Object() and writes the control states. A cell's
 * name leads through tube_cell to its row, whose numbers address the cell's controls. Opening
 * fills the controls first and connects to the notices afterwards. The input panel also polls the
 * blocked times on a timer, while the output panel can update a single lamp by name.
 */
#include "ui/run/tube_panels.h"

#include "base/debug.h"
#include "ui/panels/status_panel.h"
#include "ui/window/ui_catch.h"

#include <boost/format.hpp>

namespace {

// OnSignal turns the tube's notices into these messages. um_slot differs by panel: the input
// refreshes everything on it, the output only the lamp of the cell named in the payload.
constexpr unsigned um_count = wm_user + 1;
constexpr unsigned um_slot = wm_user + 2;
constexpr unsigned um_counters = wm_user + 3;
constexpr unsigned um_reset = wm_user + 4;

constexpr auto tick = std::chrono::milliseconds(1000);

// The cells' rows: the first row of the panel cells 1 to 4, the second 5 to 8; x of each column and
// y of each kind of control (state, counter, check) in the two rows.
struct row_places {
  // Both rows share the x of their state controls, so one array is enough; counters and checks
  // have an x array for each row, read as [line][column].
  std::array<int, 4> state_x;
  std::array<std::array<int, 4>, 2> counter_x;
  std::array<std::array<int, 4>, 2> check_x;
  std::array<int, 2> state_y;
  std::array<int, 2> counter_y;
  std::array<int, 2> check_y;
};

dialog_data tube_template(const char* title, dialog_rect group, dialog_rect counter_label, dialog_rect count,
                          dialog_rect capacity) {
  dialog_data data;
  data.keys_to_tab = true;
  data.font = "MS Shell Dlg";
  data.size = {0, 0, 144, 208};
  data.controls[tube_panel<CTubeIn>::title_control] = template_control(control_kind::group, title, group);
  data.controls[1245] = template_control(control_kind::text, "Counter", counter_label);
  control_state edit = template_control(control_kind::edit, "", count);
  edit.read_only = true;
  data.controls[tube_panel<CTubeIn>::count_control] = edit;
  data.controls[tube_panel<CTubeIn>::capacity_control] = template_control(control_kind::text, "Capacity", capacity);
  return data;
}

// The counters and check boxes of the cells, hidden until the tube has the cell; the state
// controls come from `state`.
void add_rows(dialog_data& data, const row_places& at, const std::array<int, 8>& states,
              const std::function<control_state(dialog_rect)>& state, dialog_rect state_size) {
  for (std::size_t i = 0; i < tube_cell_table.size(); ++i) {
    const tube_cell_row& row = tube_cell_table[i];
    const std::size_t column = i % 4;
    const std::size_t line = i / 4;
    data.controls[states[i]] = state({at.state_x[column], at.state_y[line], state_size.width, state_size.height});
    control_state counter = template_control(control_kind::edit, "", {at.counter_x[line][column], at.counter_y[line], 24, 14});
    counter.read_only = true;
    counter.shown = false;
    data.controls[row.counter] = counter;
    control_state check = template_control(control_kind::check_box, std::to_string(i + 1), {at.check_x[line][column], at.check_y[line], 20, 10});
    check.shown = false;
    data.controls[row.check] = check;
  }
}

dialog_data tubein_template() {
  dialog_data data = tube_template("TubeIn", {1, 7, 140, 194}, {11, 28, 27, 8}, {46, 25, 40, 14}, {10, 158, 29, 8});
  const row_places at{{9, 45, 82, 115},
                      {{{9, 44, 79, 114}, {6, 42, 78, 114}}},
                      {{{10, 45, 80, 115}, {9, 44, 79, 114}}},
                      {45, 100},
                      {63, 116},
                      {81, 135}};
  add_rows(data, at, tubein_labels,
           [](dialog_rect rect) {
             control_state label = template_control(control_kind::text, "0", rect);
             label.centred = true;
             label.notify = true;
             label.text_colour = tube_state_colour("0");
             return label;
           },
           {0, 0, 20, 13});
  return data;
}

dialog_data tubeout_template() {
  dialog_data data = tube_template("TubeOut", {7, 7, 130, 191}, {10, 28, 27, 8}, {48, 27, 40, 14}, {7, 154, 29, 8});
  const row_places at{{9, 43, 79, 113},
                      {{{7, 43, 79, 113}, {7, 43, 79, 113}}},
                      {{{7, 41, 79, 113}, {7, 41, 79, 113}}},
                      {49, 101},
                      {66, 118},
                      {86, 139}};
  add_rows(data, at, tubeout_lamps,
           [](dialog_rect rect) {
             control_state lamp = lamp_control(rect);
             lamp.shown = false;
             lamp.enabled = false;
             return lamp;
           },
           {0, 0, 15, 13});
  return data;
}

// The state column doubles as the index into tubein_labels and tubeout_lamps, so it must stay
// within 0 to 7. Cell1 has 0 and leads to label 1317 or lamp 1192.
std::size_t row_index(const tube_cell_row& row) { return static_cast<std::size_t>(row.state); }

}  // namespace

const tube_cell_row* tube_cell(const std::string& name) {
  // The pointer leads into the constant table, so callers may keep it. The match is exact, and
  // callers test for null to pass over a cell without a row.
  for (const tube_cell_row& row : tube_cell_table)
    if (name == row.name) return &row;
  return nullptr;
}

std::string tube_state_text(const std::optional<std::chrono::steady_clock::duration>& blocked) {
  if (!blocked) return "Y";
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(*blocked).count();
  // Dividing nanoseconds by 1000 drops the rest: a cell blocked for 2500999 ns reads 2500.
  return std::to_string(static_cast<unsigned long long>(nanoseconds) / 1000);
}

rgb_colour tube_state_colour(const std::string& text) { return text == "Y" ? rgb_colour{0, 255, 0} : rgb_colour{255, 0, 0}; }

template <typename T>
tube_panel<T>::tube_panel(window_system& windows, renderer& shown, prompter& boxes, dialog_data data,
                          std::weak_ptr<T> tube)
    : dialog_window(windows, shown, std::move(data)), CFrontEnd<T, ZIO_SIG>(std::move(tube)), m_boxes(boxes) {
  on_message(um_count, [this](const window_message&) { OnCountRefresh(); });
  on_message(um_counters, [this](const window_message&) { OnCounterRefresh(); });
  // The handlers outlive this loop, yet may capture row by reference because it refers to an
  // element of the constant table, not to a loop copy.
  for (const tube_cell_row& row : tube_cell_table)
    on_command(row.check, [this, &row] {
      ui_catch(m_boxes, panel_clauses, [this, &row] {
        const std::shared_ptr<T> tube = this->Object();
        if (!tube) return;
        const auto slots = tube->GetSlotMap();
        // The tube is asked at the time of the click, and a cell it does not have is ignored.
        if (const auto cell = slots.find(row.name); cell != slots.end()) cell->second->Use(control(row.check).checked);
      });
    });
}

template <typename T>
void tube_panel<T>::set_title(T& tube) {
  control_of(title_control).text = (boost::format("%s [%0.2f]") % tube.ZioName() % tube.Angle()).str();
}

// count_of is pure virtual in this class, so set_count must not run from the tube_panel
// constructor; its callers are OnInitDialog and the message handlers.
template <typename T>
void tube_panel<T>::set_count(T& tube) {
  control_of(count_control).text = std::to_string(count_of(tube));
  control_of(capacity_control).text = capacity_text(tube);
}

// Walks the tube's cells rather than the counters, so a cell without a counter shows 0 and a
// counter without a cell is ignored. Cells without a row in the table are passed over.
template <typename T>
void tube_panel<T>::set_counters(T& tube) {
  const auto counters = tube.get_cell_counters();
  for (const auto& [name, cell] : tube.GetSlotMap())
    if (const tube_cell_row* row = tube_cell(name)) {
      const auto counter = counters.find(name);
      control_of(row->counter).text = (boost::format("%d") % (counter == counters.end() ? 0 : counter->second)).str();
    }
}

template <typename T>
void tube_panel<T>::show_row(T&, const CSlot& cell) {
  const tube_cell_row* row = tube_cell(cell.GetSlotName());
  if (!row) return;
  control_of(row->counter).shown = true;
  control_of(row->check).shown = true;
  control_of(row->check).checked = cell.Used();
}

// A posted message runs later than the notice behind it, so the window or the tube may be gone by
// then. Object() gives a shared pointer that keeps the tube alive while the controls are written.
template <typename T>
void tube_panel<T>::OnCountRefresh() {
  if (!exists()) return;
  if (const std::shared_ptr<T> tube = this->Object()) {
    set_count(*tube);
    changed();
  }
}

template <typename T>
void tube_panel<T>::OnCounterRefresh() {
  if (!exists()) return;
  if (const std::shared_ptr<T> tube = this->Object()) {
    set_count(*tube);
    set_counters(*tube);
    changed();
  }
}

// The member templates are defined in this source file, so they must be instantiated here for both
// tubes; a panel for another type needs its own line.
template class tube_panel<CTubeIn>;
template class tube_panel<CTubeOut>;

CDlgTubeInInfo::CDlgTubeInInfo(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CTubeIn> tube)
    : tube_panel(windows, shown, boxes, tubein_template(), std::move(tube)) {
  // The input's slot notice is posted without the cell's name, so the whole panel is refreshed.
  on_message(um_slot, [this](const window_message&) { OnFullRefresh(); });
  on_message(um_reset, [this](const window_message&) { OnFullRefresh(); });
  on_message(wm_timer, [this](const window_message&) { OnTimer(); });
  for (const tube_cell_row& row : tube_cell_table)
    on_command(tubein_labels[row_index(row)], [this, &row] {
      ui_catch(m_boxes, panel_clauses, [this, &row] {
        if (const std::shared_ptr<CTubeIn> tube = Object()) tube->unblock_cell(row.name);
      });
    });
}

// The window goes down while the object is still a CDlgTubeInInfo. Left to a base destructor,
// virtual calls would no longer reach this class's OnDestroy.
CDlgTubeInInfo::~CDlgTubeInInfo() { DestroyWindow(); }

void CDlgTubeInInfo::OnInitDialog() {
  Retranslate();
  if (const std::shared_ptr<CTubeIn> tube = Object()) {
    set_title(*tube);
    set_count(*tube);
    for (const auto& [name, cell] : tube->GetSlotMap()) show_row(*tube, *cell);
    set_counters(*tube);
  }
  Connect([this](record notification) { OnSignal(std::move(notification)); });
  // A blocked time grows without a notice from the tube, so the labels need a timer.
  windows().set_timer(window(), 0, tick);
}

void CDlgTubeInInfo::OnDestroy() { Disconnect(); }

void CDlgTubeInInfo::OnSignal(record notification) {
  if (!notification.text) return;
  switch (notification.code) {
    case ZIO_SIG_REFRESH: PostMessage(um_count); return;
    case ZIO_SIG_COLOR: return;
    case ZIO_SIG_RESET: PostMessage(um_reset); return;
    case ZIO_SIG_SLOT: PostMessage(um_slot); return;
    case ZIO_SIG_COUNTER: PostMessage(um_counters); return;
    default: BOT_LOG(fatal) << "check 0 failed. ";
  }
}

// Serves um_slot and um_reset. The blocked labels are not written here; they follow at the next
// timer tick, about a second later at most.
void CDlgTubeInInfo::OnFullRefresh() {
  if (!exists()) return;
  const std::shared_ptr<CTubeIn> tube = Object();
  if (!tube) return;
  set_title(*tube);
  set_count(*tube);
  for (const auto& [name, cell] : tube->GetSlotMap()) show_row(*tube, *cell);
  set_counters(*tube);
  changed();
}

void CDlgTubeInInfo::OnTimer() {
  const std::shared_ptr<CTubeIn> tube = Object();
  if (!tube) return;
  for (const auto& [name, cell] : tube->GetSlotMap())
    if (const tube_cell_row* row = tube_cell(name)) {
      // Text and colour come from one reading so they cannot disagree: a free cell gets a green Y,
      // a cell blocked for 3 s a red 3000000.
      control_state& label = control_of(tubein_labels[row_index(*row)]);
      label.text = tube_state_text(tube->time_since_blocked(name));
      label.text_colour = tube_state_colour(label.text);
    }
  changed();
}

CDlgTubeOutInfo::CDlgTubeOutInfo(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CTubeOut> tube)
    : tube_panel(windows, shown, boxes, tubeout_template(), std::move(tube)) {
  on_message(um_slot, [this](const window_message& message) { OnSlotLamp(message); });
  on_message(um_reset, [this](const window_message&) { OnFullRefresh(); });
}

CDlgTubeOutInfo::~CDlgTubeOutInfo() { DestroyWindow(); }

// The template hides the lamps, so a lamp appears once the tube proves to have its cell.
void CDlgTubeOutInfo::show_cell(const CSlot& cell) {
  const tube_cell_row* row = tube_cell(cell.GetSlotName());
  if (!row) return;
  const int lamp = tubeout_lamps[row_index(*row)];
  control_of(lamp).shown = true;
  show_lamp(*this, lamp, part_lamp(cell));
}

void CDlgTubeOutInfo::OnInitDialog() {
  Retranslate();
  if (const std::shared_ptr<CTubeOut> tube = Object()) {
    set_title(*tube);
    set_count(*tube);
    for (const auto& [name, cell] : tube->GetSlotMap()) {
      show_cell(*cell);
      show_row(*tube, *cell);
    }
    set_counters(*tube);
  }
  Connect([this](record notification) { OnSignal(std::move(notification)); });
}

void CDlgTubeOutInfo::OnDestroy() { Disconnect(); }

void CDlgTubeOutInfo::OnSignal(record notification) {
  if (!notification.text) return;
  switch (notification.code) {
    case ZIO_SIG_REFRESH: PostMessage(um_count); return;
    case ZIO_SIG_RESET: PostMessage(um_reset); return;
    // Each message carries its own cell: two cells notified back to back both refresh.
    case ZIO_SIG_SLOT: PostMessage(um_slot, 0, std::move(*notification.text)); return;
    case ZIO_SIG_COUNTER: PostMessage(um_counters); return;
    default: BOT_LOG(fatal) << "check 0 failed. ";
  }
}

void CDlgTubeOutInfo::OnFullRefresh() {
  if (!exists()) return;
  const std::shared_ptr<CTubeOut> tube = Object();
  if (!tube) return;
  set_title(*tube);
  set_count(*tube);
  for (const auto& [name, cell] : tube->GetSlotMap()) {
    show_cell(*cell);
    show_row(*tube, *cell);
  }
  changed();
}

void CDlgTubeOutInfo::OnSlotLamp(const window_message& message) {
  if (!exists()) return;
  // The cast needs a payload of exactly std::string and throws std::bad_any_cast for another type,
  // so um_slot must be posted with the cell's name, as OnSignal does.
  const std::string& name = std::any_cast<const std::string&>(message.payload);
  if (!tube_cell(name)) return;
  const std::shared_ptr<CTubeOut> tube = Object();
  if (!tube) return;
  const auto slots = tube->GetSlotMap();
  if (const auto cell = slots.find(name); cell != slots.end()) show_cell(*cell->second);
}
