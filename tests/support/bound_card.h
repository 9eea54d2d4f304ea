// The controls of the simulated card that the motion card's entry table is bound to: the card in
// this process, or the one inside the test library "cmmsdk.dll" that comizoa_init loaded for a
// real-card fixture (the same name finds the same loaded library).
#pragma once

#include "motion/api_comizoa.h"
#include "motion/comizoa_sim.h"

#include <boost/dll/shared_library.hpp>

#include <optional>

class bound_card {
public:
  // Asked first while the card is bound; the answer holds until release.
  const comizoa_sim::controls& controls() {
    if (!m_controls) {
      if (comizoa_is_fake()) {
        m_controls = &comizoa_sim::control();
      } else {
        m_library.emplace("cmmsdk.dll", boost::dll::load_mode::search_system_folders);
        m_controls = m_library->get<const comizoa_sim::controls*()>("cmmsim_controls")();
      }
    }
    return *m_controls;
  }
  // Puts the library's card, when controls reached one, back as at its load and lets the library go;
  // before the card is released.
  void release() {
    if (m_library && m_controls) m_controls->reset();
    m_controls = nullptr;
    m_library.reset();
  }

private:
  std::optional<boost::dll::shared_library> m_library;
  const comizoa_sim::controls* m_controls = nullptr;
};
