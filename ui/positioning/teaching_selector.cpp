/*
 * Builds the selector from two tables, one of radio buttons and one of pages, joined by the
 * button's id. Initialisation takes one snapshot of the registry, and build_page turns each row
 * that the snapshot satisfies into a hidden child window, an enabled button and a press handler.
 * From then on a press runs switch_to, which looks the page up in m_pages and swaps it with the
 * one on show. m_pages owns the pages, while m_current only watches the one shown.
 */
#include "ui/positioning/teaching_selector.h"

#include "base/debug.h"
#include "machine/zu_registry.h"
#include "media/zio_ancillary_tray.h"
#include "ui/positioning/device_pages.h"
#include "ui/positioning/fixture_pages.h"
#include "ui/positioning/tape_pages.h"
#include "ui/positioning/nozzle_pages.h"
#include "ui/positioning/nozzle_selector.h"
#include "ui/positioning/teaching_guards.h"
#include "ui/positioning/tray_pages.h"
#include "ui/positioning/tube_pages.h"

#include <algorithm>

namespace {

constexpr int radio_group = 1;

// One radio button of the column: its control id, its caption, which is also the text given for
// translation, and its top edge.
struct button_row {
  int id;
  const char* caption;
  int y;
  // "Ancillary" and "Ext." keep their template text.
  bool translated;
};

// The tops step by 21 and a button is 18 high, which leaves a gap of 3: the first spans 37 to 55
// and the next starts at 58. A new button has to keep to this step and fit the group box.
const button_row selector_buttons[] = {
    {CDlgMuxPos::ref_point_button, "Ref. Point", 37, true}, {CDlgMuxPos::ext_button, "Ext.", 58, false},
    {CDlgMuxPos::tray_button, "Tray", 79, true},            {CDlgMuxPos::ancillary_button, "Ancillary", 100, false},
    {CDlgMuxPos::tape_in_button, "Tape In", 121, true},     {CDlgMuxPos::tape_in2_button, "Tape In(2)", 142, true},
    {CDlgMuxPos::tape_out_button, "Tape Out", 163, true},   {CDlgMuxPos::tube_in_button, "Tube In", 184, true},
    {CDlgMuxPos::tube_out_button, "Tube Out", 205, true},   {CDlgMuxPos::devices_button, "Devices", 226, true},
};

constexpr const char* hint = "Please go through all buttons below.";

dialog_data selector_data() {
  dialog_data data;
  data.size = {0, 0, 626, 256};
  data.font = "MS Shell Dlg";
  data.keys_to_tab = true;
  data.controls[CDlgMuxPos::option_group] = template_control(control_kind::group, "Option", {1, 25, 70, 226});
  data.controls[CDlgMuxPos::hint_text] = template_control(control_kind::text, hint, {7, 3, 612, 13});
  for (const button_row& row : selector_buttons) {
    control_state button = template_control(control_kind::radio, row.caption, {16, row.y, 46, 18});
    button.group = radio_group;
    button.push_like = true;
    // Disabled until build_page finds a page for it, so a button without a page has no press to
    // answer.
    button.enabled = false;
    data.controls[row.id] = std::move(button);
  }
  return data;
}

// The page of one medium of the registry, made with a weak pointer to it; only when the machine has it.
template <typename PAGE, auto entry>
teaching_page_row medium_page(int button) {
  // The registry member is a template argument rather than a parameter, so the lambdas capture
  // nothing and convert to the plain function pointers that teaching_page_row holds.
  return {button, [](const zu_registry_t& machine) { return machine.*entry != nullptr; },
          [](const teaching_page_context& c) -> std::shared_ptr<dialog_window> {
            return std::make_shared<PAGE>(c.windows, c.shown, c.boxes, c.machine.*entry);
          },
          true};
}

// The order decides the page shown at start. Devices and Ref. Point are built first but may not
// start, so a machine with sites, nozzles, a tape output and a tube input opens on Tape Out, whose
// row precedes Tube In.
const teaching_page_row program_rows[] = {
    {CDlgMuxPos::devices_button, [](const zu_registry_t& machine) { return !machine.zu_devices.empty(); },
     [](const teaching_page_context& c) -> std::shared_ptr<dialog_window> {
       return std::make_shared<CDlgDevicePosGroup>(c.windows, c.shown, c.boxes, c.machine.zu_devices);
     },
     false},
    {CDlgMuxPos::ref_point_button, [](const zu_registry_t& machine) { return !machine.zu_nozzles.empty(); },
     [](const teaching_page_context& c) -> std::shared_ptr<dialog_window> {
       return std::make_shared<CDlgNozzlePosGroup>(c.windows, c.shown, c.boxes, c.machine.zu_nozzles);
     },
     false},
    medium_page<CDlgAutoTrayPos, &zu_registry_t::zu_tray>(CDlgMuxPos::tray_button),
    medium_page<CDlgAncillaryTrayPos, &zu_registry_t::zu_ancillary_tray>(CDlgMuxPos::ancillary_button),
    medium_page<CDlgTapeInPos, &zu_registry_t::zu_reelin1>(CDlgMuxPos::tape_in_button),
    medium_page<CDlgTapeInPos, &zu_registry_t::zu_reelin2>(CDlgMuxPos::tape_in2_button),
    medium_page<CDlgTapeOutPos, &zu_registry_t::zu_reelout>(CDlgMuxPos::tape_out_button),
    medium_page<CDlgTubeInPos, &zu_registry_t::zu_tubein>(CDlgMuxPos::tube_in_button),
    medium_page<CDlgTubeOutPos, &zu_registry_t::zu_tubeout>(CDlgMuxPos::tube_out_button),
    medium_page<CDlgGateguardPos, &zu_registry_t::zu_gateguard>(CDlgMuxPos::ext_button),
    medium_page<CDlgFixerPos, &zu_registry_t::zu_fixer>(CDlgMuxPos::ext_button),
};

}  // namespace

std::span<const teaching_page_row> CDlgMuxPos::program_pages() { return program_rows; }

CDlgMuxPos::CDlgMuxPos(window_system& windows, renderer& shown, prompter& boxes, std::span<const teaching_page_row> pages)
    : dialog_window(windows, shown, selector_data()), m_boxes(boxes), m_rows(pages) {}

// Destroyed here because a virtual call made from the base's destructor would no longer reach this
// class's OnDestroy.
CDlgMuxPos::~CDlgMuxPos() { DestroyWindow(); }

void CDlgMuxPos::Retranslate() {
  for (const button_row& row : selector_buttons)
    if (row.translated) retranslate_controls(*this, {{row.id, row.caption}});
  retranslate_controls(*this, {{hint_text, hint}});
}

void CDlgMuxPos::OnInitDialog() {
  Retranslate();
  // The pages are made inside this window.
  changed();
  // One snapshot serves all the rows, so a row's test and its page's making see the same objects.
  // It has to live through the loop, as the context keeps only a reference to it.
  const std::shared_ptr<const zu_registry_t> machine = zu_registry_snapshot();
  const teaching_page_context context{windows(), shown(), m_boxes, *machine};
  for (const teaching_page_row& row : m_rows)
    if (row.exists(*machine)) build_page(row, context);
  m_nozzle_selector = std::make_shared<CDlgNozzleSelector>(windows(), shown(), m_boxes);
  m_nozzle_selector->CreateChild(*this);
  m_nozzle_selector->MoveWindow(nozzle_selector_at);
  set_pixel_size(selector_size);
}

void CDlgMuxPos::build_page(const teaching_page_row& row, const teaching_page_context& context) {
  control_of(row.button).enabled = true;
  std::shared_ptr<dialog_window> page = row.make(context);
  // Hidden before its window is created; only the start choice below or a press shows it.
  page->ShowWindow(false);
  page->CreateChild(*this);
  page->MoveWindow(page_at);
  m_pages.emplace_back(row.button, page);
  // The handler captures the id and not the page, so it owns nothing, and rows that share a button
  // share one lookup.
  on_command(row.button, [this, button = row.button] { switch_to(button); });
  // m_current is expired only until the first page that may start has been taken, so later rows
  // leave the choice alone.
  if (row.may_start && m_current.expired()) {
    page->ShowWindow(true);
    m_current = page;
    check_radio(row.button);
  }
}

std::shared_ptr<dialog_window> CDlgMuxPos::shown_by(int button) const {
  const auto found = std::find_if(m_pages.rbegin(), m_pages.rend(), [button](const auto& page) { return page.first == button; });
  return found == m_pages.rend() ? nullptr : found->second;
}

dialog_window* CDlgMuxPos::page_of(int button) const { return shown_by(button).get(); }

void CDlgMuxPos::switch_to(int button) {
  // Released before the windows are swapped, since deactivating a page can still move the machine
  // to put a held part back.
  release_active_page();
  if (const std::shared_ptr<dialog_window> current = m_current.lock()) current->ShowWindow(false);
  else BOT_LOG(fatal) << "weird pointer";
  // Not null while the pages stand: build_page stores the page before it registers the button's
  // handler.
  const std::shared_ptr<dialog_window> chosen = shown_by(button);
  chosen->ShowWindow(true);
  m_current = chosen;
  check_radio(button);
}

void CDlgMuxPos::OnDestroy() {
  // After these steps current_page, page_of and nozzle_selector return null.
  m_current.reset();
  m_pages.clear();
  m_nozzle_selector.reset();
}
