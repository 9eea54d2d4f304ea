// CDlgDeviceSocketInfo: the small panel of one programmer socket inside its site's panel: the
// socket's name with "(BAD)", its "On" check, the lamp of the part inside (yellow while its site
// runs), the pass and total counts with the part's embed number, the part's result code, and the
// colour the run gave the socket as the fill and title colour of its frame.
//
// The socket's notices arrive on the raising thread and only post panel messages; the rest runs on
// the GUI thread. The switch holds the sites' mutex while it journals and switches, and shows a
// journal failure only after releasing it.
#pragma once

#include "machine/zu_slot.h"
#include "ui/window/dialog_window.h"
#include "ui/window/prompter.h"
#include "ui/window/zu_frontend.h"

#include <memory>
#include <optional>
#include <string>

// The layouts of the programmer panels: eight sockets a site when machine_io_model is exactly "S8"
// or "M8", else four.
bool eight_socket_layout();

// "S1" and "(BAD)" when the slot is bad.
std::string socket_title(const CSlot& slot);
// "<passes>/<passes + fails> [<embed of the part inside, -1 when empty>]"
std::string socket_counts(const CSlot& slot);
// The frame's fill of a colour code (none for 0) and its title's colour (black for 0).
std::optional<rgb_colour> socket_fill(int colour);
rgb_colour socket_title_colour(int colour);

class CDlgDeviceSocketInfo : public dialog_window, public CFrontEnd<CSlot, SLOT_SIG>, public CDlgPs {
public:
  static constexpr int title_control = 1109;
  static constexpr int on_box = 1139;
  static constexpr int code_control = 1141;
  static constexpr int lamp_control_id = 1167;
  static constexpr int counts_control = 1142;
  static constexpr int height = 68;

  // Template 623 in the eight-socket layout, 552 otherwise.
  CDlgDeviceSocketInfo(window_system& windows, renderer& shown, prompter& boxes, bool eight, std::weak_ptr<CSlot> slot);
  ~CDlgDeviceSocketInfo() override;

  void OnSignal(record notification) override;
  void Retranslate() override {}

private:
  void OnInitDialog() override;
  void OnDestroy() override;
  void OnPartLamp();
  void OnResult();
  void OnUsable();
  void OnColour();
  void OnBnClickedOn();
  void set_title(const CSlot& slot);

  prompter& m_boxes;
};
