// The "Ext." pages of the teaching selector, for the media that have no page of their own:
// CDlgGateguardPos shows an XY page (CDlgXYPos) per spot of the gate guard, which has the one spot
// "checkpoint"; CDlgFixerPos a spot page per spot of the fixer, one per socket of the device
// layout. Four pages a row, in spot-name order; a fixture gone by the opening leaves the page
// empty (the selector builds none for a machine without it).
//
// GUI thread only.
#pragma once

#include "machine/zio.h"
#include "machine/zu_fixtures.h"
#include "ui/positioning/slot_pages.h"
#include "ui/positioning/spot_page.h"
#include "ui/positioning/xy_page.h"
#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"

#include <memory>
#include <vector>

// What both pages are: a page per spot of the fixture.
template <typename PAGE>
class fixture_spots_page : public dialog_window, public CDlgPs {
public:
  ~fixture_spots_page() override;

  void Retranslate() override {}
  const std::vector<std::shared_ptr<PAGE>>& spot_pages() const { return m_pages.pages(); }

protected:
  fixture_spots_page(window_system& windows, renderer& shown, prompter& boxes, dialog_data data,
                     std::weak_ptr<CZio> fixture);

private:
  void OnInitDialog() override;
  void OnDestroy() override;

  prompter& m_boxes;
  std::weak_ptr<CZio> m_fixture;
  slot_pages<PAGE> m_pages;
};

class CDlgGateguardPos : public fixture_spots_page<CDlgXYPos> {
public:
  CDlgGateguardPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CZuGateguard> gate_guard);
};

class CDlgFixerPos : public fixture_spots_page<CDlgSpotPos> {
public:
  CDlgFixerPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CZuFixer> fixer);
};
