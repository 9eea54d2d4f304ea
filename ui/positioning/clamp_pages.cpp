/*
 * Shows hand switches for clamps, one small page each, gathered in a group window. The group keeps
 * weak pointers from construction and makes its child pages only when it opens, sizing itself to
 * them afterwards. A click on either button of a page ends in switch_clamp, which asks
 * machine_idle first, then drives the clamp and repaints the lamp.
 */
#include "ui/positioning/clamp_pages.h"

#include "base/locale.h"
#include "ui/panels/status_panel.h"
#include "ui/positioning/teaching_guards.h"
#include "ui/window/ui_catch.h"

namespace {

dialog_data clamp_page_data() {
  dialog_data data = page_template(72, 36);
  data.controls[CDlgClampPos::name_label] = template_control(control_kind::text, "Static", {4, 4, 64, 10});
  data.controls[CDlgClampPos::lamp] = lamp_control({4, 18, 15, 13});
  data.controls[CDlgClampPos::on_button] = template_control(control_kind::button, "On", {22, 17, 22, 14});
  data.controls[CDlgClampPos::off_button] = template_control(control_kind::button, "Off", {46, 17, 22, 14});
  return data;
}

lamp_bitmap clamp_lamp(bool on) { return on ? lamp_bitmap::green : lamp_bitmap::red; }

}  // namespace

CDlgClampPos::CDlgClampPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CZuClamp> clamp)
    : dialog_window(windows, shown, clamp_page_data()), CFrontEnd(std::move(clamp)), m_boxes(boxes) {}

CDlgClampPos::~CDlgClampPos() { DestroyWindow(); }

void CDlgClampPos::Retranslate() { retranslate_controls(*this, {{on_button, "On"}, {off_button, "Off"}}); }

void CDlgClampPos::OnInitDialog() {
  Retranslate();
  if (const std::shared_ptr<CZuClamp> clamp = Object()) {
    set_text(name_label, clamp->Name());
    show_lamp(*this, lamp, clamp_lamp(clamp->IsOn()));
  }
  Connect([this](record notification) { OnSignal(std::move(notification)); });
  on_command(on_button, [this] { OnBnClickedOn(); });
  on_command(off_button, [this] { OnBnClickedOff(); });
}

void CDlgClampPos::OnDestroy() { Disconnect(); }

// The lamp is set only after Switch has returned, so a switch that throws leaves it at its former
// colour and ui_catch deals with the exception. A clamp that no longer exists makes the click do
// nothing.
void CDlgClampPos::switch_clamp(bool on) {
  if (!machine_idle(m_boxes)) return;
  ui_catch(m_boxes, command_clauses, [&] {
    const std::shared_ptr<CZuClamp> clamp = Object();
    if (!clamp) return;
    clamp->Switch(on);
    show_lamp(*this, lamp, clamp_lamp(on));
  });
}

CDlgClampPosGroup::CDlgClampPosGroup(window_system& windows, renderer& shown, prompter& boxes, const zu_clamp_map& clamps)
    : dialog_window(windows, shown, page_template(288, 72)), m_boxes(boxes) {
  for (const auto& [key, clamp] : clamps) m_clamps.push_back(clamp);
}

CDlgClampPosGroup::~CDlgClampPosGroup() { DestroyWindow(); }

void CDlgClampPosGroup::OnInitDialog() {
  Retranslate();
  // The clamps' pages are made inside this window.
  changed();
  pixel_point page{};
  for (const std::weak_ptr<CZuClamp>& clamp : m_clamps) {
    const int i = static_cast<int>(m_pages.size());
    auto made = std::make_shared<CDlgClampPos>(windows(), shown(), m_boxes, clamp);
    made->CreateChild(*this);
    page = made->pixel_size();
    // Pages fill column by column: with pages of 100 x 60 pixels, the first four go to (0, 0), (0,
    // 60), (100, 0) and (100, 60). The offsets use the size of the page just made, so the grid
    // relies on equal page sizes.
    made->MoveWindow({page.x * (i / 2), page.y * (i % 2)});
    m_pages.push_back(std::move(made));
  }
  // Rounded up so that an odd last page gets its own column: 3 pages need 2 columns, and no pages
  // need none.
  const int columns = (static_cast<int>(m_pages.size()) + 1) / 2;
  set_pixel_size({columns * page.x, 2 * page.y});
}

void CDlgClampPosGroup::OnDestroy() {
  // pages() exposes shared pointers, so clearing the list might not end a page. Each window is
  // therefore destroyed explicitly before the pointers are dropped.
  for (const std::shared_ptr<CDlgClampPos>& page : m_pages) page->DestroyWindow();
  m_pages.clear();
  m_clamps.clear();
}
