// The tube pages of the teaching selector: CDlgTubeInPos (the "Tube In" page) and CDlgTubeOutPos
// (the "Tube Out" page) each show a spot page per cell of their tube, four a row, in slot-map order
// (a tenth cell follows "Cell1"). Saving "Cell1" on its spot page fills the untaught cells from it.
// The tube's own notices are ignored: the cells' pages follow their cells.
//
// GUI thread only.
#pragma once

#include "media/zio_tubein.h"
#include "media/zio_tubeout.h"
#include "ui/positioning/slot_pages.h"
#include "ui/positioning/spot_page.h"
#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"

#include <memory>
#include <vector>

// What both tube pages are: the page of one tube, observed through ADAPTOR, with its cells' pages.
template <typename TUBE, template <typename, typename> class ADAPTOR>
class tube_cells_page : public dialog_window, public ADAPTOR<TUBE, ZIO_SIG>, public CDlgPs {
public:
  ~tube_cells_page() override;

  void OnSignal(sig_s<ZIO_SIG>) override {}
  void Retranslate() override {}
  const std::vector<std::shared_ptr<CDlgSpotPos>>& spot_pages() const { return m_spots.pages(); }

protected:
  tube_cells_page(window_system& windows, renderer& shown, prompter& boxes, dialog_data data, std::weak_ptr<TUBE> tube);

private:
  void OnInitDialog() override;
  void OnDestroy() override;

  prompter& m_boxes;
  slot_pages<CDlgSpotPos> m_spots;
};

class CDlgTubeInPos : public tube_cells_page<CTubeIn, CFrontEnd> {
public:
  CDlgTubeInPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CTubeIn> tube);
};

class CDlgTubeOutPos : public tube_cells_page<CTubeOut, CConstFrontEnd> {
public:
  CDlgTubeOutPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CTubeOut> tube);
};
