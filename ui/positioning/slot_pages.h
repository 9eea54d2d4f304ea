// What the teaching pages of the programmers, feeders, tubes and fixtures share: one page of a spot
// (a CDlgSpotPos, or the gate guard's CDlgXYPos) per slot of a medium, in slot-map order (names
// compared as text, so "Cell10" comes between "Cell1" and "Cell2"), made inside the host page and
// laid out in rows: the n-th at (w × (n mod per_row), h × (n div per_row)), w × h the page's size.
// The host destroys them in its OnDestroy. The pages are owned by shared pointers, as the active
// teaching page must be.
//
// GUI thread only.
#pragma once

#include "machine/zu_slot.h"
#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"

#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

// Every page in one row.
inline constexpr std::size_t one_row = std::numeric_limits<std::size_t>::max();

template <typename PAGE>
class slot_pages {
public:
  // The pages of the slots, made as children of the host, whose window is being made.
  void build(dialog_window& host, window_system& windows, renderer& shown, prompter& boxes,
             const CSlotFactory::slot_map& slots, std::size_t per_row) {
    for (const auto& [name, slot] : slots) {
      const std::size_t n = m_pages.size();
      auto page = std::make_shared<PAGE>(windows, shown, boxes, std::weak_ptr<CSlot>(slot));
      page->CreateChild(host);
      const pixel_point size = page->pixel_size();
      page->MoveWindow({size.x * static_cast<int>(n % per_row), size.y * static_cast<int>(n / per_row)});
      m_pages.push_back(std::move(page));
    }
  }
  // Their windows destroyed and the pages let go.
  void destroy() {
    for (const std::shared_ptr<PAGE>& page : m_pages) page->DestroyWindow();
    m_pages.clear();
  }
  const std::vector<std::shared_ptr<PAGE>>& pages() const { return m_pages; }

private:
  std::vector<std::shared_ptr<PAGE>> m_pages;
};
