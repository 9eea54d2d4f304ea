/*
 * Builds a strip of radio buttons and check boxes from two tables and ties each control to an
 * option value or a tower light function. The position of a radio button in its table is also the
 * value stored in the option, so the order of the names, the rectangles and the ids must agree.
 * Option and light are reached inside ui_catch, so a failure leaves the strip open.
 */
#include "ui/positioning/nozzle_selector.h"

#include "machine/zu_registry.h"
#include "motion/zu_alarm.h"
#include "motion/zu_head.h"
#include "motion/zu_nozzle.h"
#include "options/options.h"
#include "ui/window/ui_catch.h"

namespace {

constexpr int nozzle_group = 1;
// Each name is both the caption and the key compared with GetNozzleName; a name that differs from
// the head's leaves its radio button disabled.
constexpr const char* nozzle_names[] = {"Nozzle1", "Nozzle2", "Nozzle3", "Nozzle4"};
constexpr dialog_rect radio_rects[] = {{7, 6, 48, 10}, {60, 6, 49, 10}, {113, 6, 48, 10}, {166, 6, 54, 10}};

// The member function pointer lets one handler serve all four check boxes.
struct light_row {
  int id;
  const char* caption;
  int x;
  int (CBotAlarm::*switch_to)(bool on);
};

const light_row light_rows[] = {
    {CDlgNozzleSelector::red_box, "RED", 395, &CBotAlarm::Red},
    {CDlgNozzleSelector::yellow_box, "YELLOW", 457, &CBotAlarm::Yellow},
    {CDlgNozzleSelector::green_box, "GREEN", 519, &CBotAlarm::Green},
    {CDlgNozzleSelector::buzz_box, "BUZZ", 581, &CBotAlarm::Buzz},
};

dialog_data selector_data() {
  dialog_data data;
  data.size = {0, 0, 638, 26};
  data.font = "MS Shell Dlg";
  data.keys_to_tab = true;
  for (std::size_t i = 0; i < CDlgNozzleSelector::nozzle_radios.size(); ++i) {
    control_state radio = template_control(control_kind::radio, nozzle_names[i], radio_rects[i]);
    // The shared group number is what makes the four buttons exclude each other.
    radio.group = nozzle_group;
    // OnInitDialog enables the ones whose nozzle it finds on the head.
    radio.enabled = false;
    data.controls[CDlgNozzleSelector::nozzle_radios[i]] = std::move(radio);
  }
  for (const light_row& row : light_rows)
    data.controls[row.id] = template_control(control_kind::check_box, row.caption, {row.x, 9, 48, 10});
  return data;
}

}  // namespace

CDlgNozzleSelector::CDlgNozzleSelector(window_system& windows, renderer& shown, prompter& boxes)
    : dialog_window(windows, shown, selector_data()), m_boxes(boxes) {}

CDlgNozzleSelector::~CDlgNozzleSelector() { DestroyWindow(); }

void CDlgNozzleSelector::Retranslate() {
  for (std::size_t i = 0; i < nozzle_radios.size(); ++i) retranslate_controls(*this, {{nozzle_radios[i], nozzle_names[i]}});
  for (const light_row& row : light_rows) retranslate_controls(*this, {{row.id, row.caption}});
}

void CDlgNozzleSelector::OnInitDialog() {
  // A start value that stays if reading the head or the option fails below.
  check_radio(nozzle_radios[0]);
  Retranslate();
  ui_catch(m_boxes, panel_clauses, [this] {
    if (const std::shared_ptr<CZuHead> head = zu_head())
      for (const std::shared_ptr<CZuNozzle>& nozzle : head->GetNozzles())
        for (std::size_t i = 0; i < nozzle_radios.size(); ++i)
          if (nozzle && nozzle->GetNozzleName() == nozzle_names[i]) set_enabled(nozzle_radios[i], true);
    const int chosen = option_default_nozzle_value();
    // Every button is set, so the start value is cleared as well. The value 2 checks only Nozzle3;
    // a value outside 0 to 3 leaves all of them unchecked.
    for (std::size_t i = 0; i < nozzle_radios.size(); ++i) set_checked(nozzle_radios[i], static_cast<int>(i) == chosen);
  });
  for (std::size_t i = 0; i < nozzle_radios.size(); ++i)
    on_command(nozzle_radios[i], [this, i] {
      ui_catch(m_boxes, panel_clauses, [i] { option_default_nozzle_set_value(static_cast<int>(i)); });
    });
  // The handlers keep a reference to the row, which is valid because the table has static
  // lifetime.
  for (const light_row& row : light_rows)
    on_command(row.id, [this, &row] {
      // The box already has its new state when the command arrives, so that state is what the
      // light is switched to.
      const bool on = control(row.id).checked;
      ui_catch(m_boxes, panel_clauses, [&] {
        if (const std::shared_ptr<CBotAlarm> alarm = zu_alarm()) ((*alarm).*row.switch_to)(on);
      });
    });
}
