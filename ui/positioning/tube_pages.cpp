/*
 * Implements both tube pages with one class template. If the tube still exists, initialisation
 * lays out its slot map as rows of spot pages; it then sizes the window and connects to the tube.
 * The two concrete pages add only their template sizes.
 */
#include "ui/positioning/tube_pages.h"

namespace {

// Ten cells, for example, make rows of 4, 4 and 2.
constexpr std::size_t cells_a_row = 4;
constexpr pixel_point page_size{1000, 400};

}  // namespace

template <typename TUBE, template <typename, typename> class ADAPTOR>
tube_cells_page<TUBE, ADAPTOR>::tube_cells_page(window_system& windows, renderer& shown, prompter& boxes,
                                                dialog_data data, std::weak_ptr<TUBE> tube)
    : dialog_window(windows, shown, std::move(data)), ADAPTOR<TUBE, ZIO_SIG>(std::move(tube)), m_boxes(boxes) {}

template <typename TUBE, template <typename, typename> class ADAPTOR>
tube_cells_page<TUBE, ADAPTOR>::~tube_cells_page() {
  DestroyWindow();
}

template <typename TUBE, template <typename, typename> class ADAPTOR>
void tube_cells_page<TUBE, ADAPTOR>::OnInitDialog() {
  Retranslate();
  // The explicit this-> is needed because Object and Connect come from a base that depends on the
  // template's parameters. A tube that is gone gives an empty page.
  if (const std::shared_ptr<TUBE> tube = this->Object()) {
    // The spot pages are made inside this window.
    changed();
    m_spots.build(*this, windows(), shown(), m_boxes, tube->GetSlotMap(), cells_a_row);
  }
  set_pixel_size(page_size);
  this->Connect([this](sig_s<ZIO_SIG> notification) { this->OnSignal(std::move(notification)); });
}

template <typename TUBE, template <typename, typename> class ADAPTOR>
void tube_cells_page<TUBE, ADAPTOR>::OnDestroy() {
  m_spots.destroy();
  this->Disconnect();
}

// The member bodies are visible only in this source file, so a page for another tube or adaptor
// needs its own instantiation here, or it will not link.
template class tube_cells_page<CTubeIn, CFrontEnd>;
template class tube_cells_page<CTubeOut, CConstFrontEnd>;

CDlgTubeInPos::CDlgTubeInPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CTubeIn> tube)
    : tube_cells_page(windows, shown, boxes, page_template(660, 247), std::move(tube)) {}

CDlgTubeOutPos::CDlgTubeOutPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CTubeOut> tube)
    : tube_cells_page(windows, shown, boxes, page_template(604, 240), std::move(tube)) {}
