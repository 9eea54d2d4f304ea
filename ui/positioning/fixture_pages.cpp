/*
 * Fills a fixture's page with one child page per spot, in one template shared by both page
 * classes, whose constructors add just the template size and the fixture. The fixture is held
 * weakly and locked once, at opening.
 */
#include "ui/positioning/fixture_pages.h"

namespace {

constexpr std::size_t spots_a_row = 4;
constexpr pixel_point page_size{1000, 400};

}  // namespace

template <typename PAGE>
fixture_spots_page<PAGE>::fixture_spots_page(window_system& windows, renderer& shown, prompter& boxes,
                                             dialog_data data, std::weak_ptr<CZio> fixture)
    : dialog_window(windows, shown, std::move(data)), m_boxes(boxes), m_fixture(std::move(fixture)) {}

template <typename PAGE>
fixture_spots_page<PAGE>::~fixture_spots_page() {
  // Runs before m_pages is destroyed, while OnDestroy of this class can still be reached.
  DestroyWindow();
}

template <typename PAGE>
void fixture_spots_page<PAGE>::OnInitDialog() {
  Retranslate();
  if (const std::shared_ptr<CZio> fixture = m_fixture.lock()) {
    // The spots' pages are made inside this window.
    changed();
    m_pages.build(*this, windows(), shown(), m_boxes, fixture->GetSlotMap(), spots_a_row);
  }
  set_pixel_size(page_size);
}

template <typename PAGE>
void fixture_spots_page<PAGE>::OnDestroy() {
  m_pages.destroy();
}

// The member definitions are in this source file, so other units can link just the page types
// instantiated here; a new type needs its own line.
template class fixture_spots_page<CDlgXYPos>;
template class fixture_spots_page<CDlgSpotPos>;

CDlgGateguardPos::CDlgGateguardPos(window_system& windows, renderer& shown, prompter& boxes,
                                   std::weak_ptr<CZuGateguard> gate_guard)
    : fixture_spots_page(windows, shown, boxes, page_template(604, 240), std::move(gate_guard)) {}

CDlgFixerPos::CDlgFixerPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CZuFixer> fixer)
    : fixture_spots_page(windows, shown, boxes, page_template(604, 240), std::move(fixer)) {}
