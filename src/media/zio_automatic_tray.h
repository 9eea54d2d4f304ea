// The automatic tray stacker: the main tray of a machine whose stacker swaps a used-up tray for the
// next one by itself, driven through one digital output (configuration key automatictray_xchg_o)
// and watched through one digital input that reads nonzero while it is ready
// (automatictray_ready_i). In everything else it is a manual tray.
//
// The stacker and the electric tape feeders in speak one step language: digit runs are pauses in
// milliseconds, "H" or "h" drives the output high and "L" or "l" low, any other character is
// ignored. split_step_tokens is its one reader; read_step_text and perform_steps check and carry out
// a whole text.
//
// Threads: every operation runs on its caller's thread (the job thread, the API server thread, a
// dialog's worker) and blocks it for the pauses and the polling; only Begin's calc and rehash take
// the tray's lock. On the simulated card (comizoa_mounted "fake") nothing waits.
#pragma once

#include "media/zio_manual_tray.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The tokens of a step text: every maximal run of decimal digits is one token, every other
// character (blanks and commas included) a token of its own, in order.
std::vector<std::string> split_step_tokens(const std::string& text);

struct step_action {
  enum class kind { pause, high, low };
  kind what;
  std::int32_t milliseconds = 0;  // of a pause
};
// The actions of a step text, read whole before any of them is carried out, so that a bad text
// drives nothing: a pause beyond 32 bits raises std::out_of_range "stol argument out of range".
std::vector<step_action> read_step_text(const std::string& text);
// Carries the actions out in order on the caller's thread: a pause sleeps unless the card is
// simulated, a level goes to the drive (true: high).
void perform_steps(const std::vector<step_action>& steps, const std::function<void(bool)>& drive);

// Whether the stacker's ready input reads nonzero.
bool autotray_ready_p();

class CAutoTray : public CManualTray {
public:
  using CManualTray::CManualTray;

  // BE_GENERIC "AutoTray is not ready yet." (translated) while the stacker is not ready, the cells
  // and their order untouched; else what the manual tray does.
  void Begin() override;
  // Drives one exchange and waits for the stacker: 2 s, then up to 5001 reads of the ready input
  // 10 ms apart. Raises sig_machine_message "Automatic tray replacing is in progress." first and
  // "Machine is running." (translated) once the stacker is ready again; BE_GENERIC "AutoTray
  // eXchng failed." (translated) when it never is. Cells and cursors stay; the caller resets.
  void eXchng() override;

  // Performs the step text (automatictray_exchange_steps) once on the exchange output between the
  // tray's ZIO_SIG 6 and 7. A text that does not read raises before 6, with the output untouched.
  static void parse_exchange_steps(CManualTray& tray);
};
