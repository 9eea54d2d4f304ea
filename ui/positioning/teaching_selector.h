// CDlgMuxPos: the teaching selector below the camera panel of the positioning view. One push-like
// radio button per kind of teaching page and, beside them, the page of the chosen kind. The pages
// are one table: each row names its button, when the machine has the page, how it is made and
// whether it may be the page shown at start. At its initialisation the selector builds the page of
// every row the machine has, enables only those rows' buttons and shows the first page that may
// start; a button's press deactivates the active teaching page and shows that button's page. The
// set of pages is fixed then: a medium added later gets no page. Below the pages stands the nozzle
// and tower-light strip.
//
// GUI thread only.
#pragma once

#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"

#include <memory>
#include <span>
#include <utility>
#include <vector>

struct zu_registry_t;
class CDlgNozzleSelector;

// What a page is made with: the window layer and the machine's objects at the selector's start.
struct teaching_page_context {
  window_system& windows;
  renderer& shown;
  prompter& boxes;
  const zu_registry_t& machine;
};

struct teaching_page_row {
  int button;
  bool (*exists)(const zu_registry_t& machine);
  std::shared_ptr<dialog_window> (*make)(const teaching_page_context& context);
  // The sockets and nozzle pages show only when their buttons are pressed.
  bool may_start;
};

class CDlgMuxPos : public dialog_window, public CDlgPs {
public:
  static constexpr int ref_point_button = 1097;
  static constexpr int ext_button = 1099;
  static constexpr int tray_button = 1089;
  static constexpr int ancillary_button = 1090;
  static constexpr int tape_in_button = 1091;
  static constexpr int tape_in2_button = 1094;
  static constexpr int tape_out_button = 1092;
  static constexpr int tube_in_button = 1093;
  static constexpr int tube_out_button = 1095;
  static constexpr int devices_button = 1098;
  static constexpr int option_group = 1152;
  static constexpr int hint_text = 1269;
  // Where a page stands in the selector, and the selector's size, in pixels: wide enough for the
  // widest page (the Devices page, 1300 pixels) beside the buttons.
  static constexpr pixel_point page_at{120, 40};
  static constexpr pixel_point selector_size{1420, 500};
  // The nozzle and tower-light strip at the bottom, on every machine.
  static constexpr pixel_point nozzle_selector_at{0, 450};

  // The program's pages in the order they are built; a button with several rows shows the last
  // one built.
  static std::span<const teaching_page_row> program_pages();

  // The rows must outlive the selector; the program's unless others are given.
  CDlgMuxPos(window_system& windows, renderer& shown, prompter& boxes,
             std::span<const teaching_page_row> pages = program_pages());
  ~CDlgMuxPos() override;

  void Retranslate() override;
  // The page the button shows; null when it was not built.
  dialog_window* page_of(int button) const;
  dialog_window* current_page() const { return m_current.lock().get(); }
  CDlgNozzleSelector* nozzle_selector() const { return m_nozzle_selector.get(); }

private:
  void OnInitDialog() override;
  void OnDestroy() override;
  void build_page(const teaching_page_row& row, const teaching_page_context& context);
  void switch_to(int button);
  // The last page built for the button: the fixer's row comes after the gate guard's, so "Ext."
  // shows the fixer when the machine has both.
  std::shared_ptr<dialog_window> shown_by(int button) const;

  prompter& m_boxes;
  std::span<const teaching_page_row> m_rows;
  std::vector<std::pair<int, std::shared_ptr<dialog_window>>> m_pages;
  std::weak_ptr<dialog_window> m_current;
  std::shared_ptr<CDlgNozzleSelector> m_nozzle_selector;
};
