// What the pages of one spot share, the spot page (CDlgSpotPos) and the gate guard's XY page
// (CDlgXYPos) alike: a group titled "<medium>:<spot>" around the spot's x, y and z in read-only
// edits with two decimals, observers of the spot and of the head whose position changes have the
// coordinates read anew (wm_user + 2), and the refresh a host asks for (wm_user + 1), which reads
// the title again with the medium's tag. The page is a teaching page: the aggregate activates it
// through a shared pointer.
//
// GUI thread only, except OnSignal, which posts from whatever thread moved the spot or the head.
#pragma once

#include "machine/zu_active.h"
#include "machine/zu_slot.h"
#include "motion/zu_head.h"
#include "ui/window/dialog_window.h"
#include "ui/window/zu_frontend.h"

#include <memory>
#include <optional>
#include <string>

class spot_view_page : public dialog_window,
                       public CFrontEnd<CSlot, SLOT_SIG>,
                       public CListener<CZuHead, SLOT_SIG>,
                       public CActiveObj,
                       public CDlgPs {
public:
  static constexpr int title_group = 1087;
  static constexpr int x_edit = 1103;
  static constexpr int y_edit = 1104;
  static constexpr int z_edit = 1105;
  // Posted by OnSignal: the coordinates only (wm_user + 1, PostRefresh, reads the title too).
  static constexpr unsigned wm_refresh_position = wm_user + 2;

  // A position change of the spot or the head (code 3 with its text, empty as it may be) posts
  // wm_refresh_position; every other notice is ignored.
  void OnSignal(record notification) override;

  // For a page's template: the title group (at `group`, in dialog units) with the "X:", "Y:" and
  // "Z:" edits inside it.
  static void add_view_controls(dialog_data& data, dialog_rect group);

protected:
  // The head is the registry's at the construction.
  spot_view_page(window_system& windows, renderer& shown, dialog_data data, std::weak_ptr<CSlot> spot);
  // The spot shown with its medium's name in the title, then both observers connected. A spot
  // gone logs "weird pointer"; a medium gone "check zio failed. ", and the title is emptied unless
  // `keep_title_without_medium`.
  void open_view(bool keep_title_without_medium);
  // The observers disconnected.
  void OnDestroy() override;
  // After the body check: the page made the active teaching page and the head brought over its spot.
  void go_to_spot();
  struct taught_spot {
    double old_x, old_y, x, y;
  };
  // The head's x and y stored as the spot's, its own z kept; nothing when the spot or the head is gone.
  std::optional<taught_spot> teach_at_head();

private:
  void OnRefreshAll();
  void OnRefreshPosition();
  void show_title(const std::string& medium, const CSlot& spot);
  void show_position(const CSlot& spot);
};
