// The layer's boxes drawn as wx dialogs: a box's caption (the application's title when it names
// none), its icon, its text and its buttons, shown modal by the presenter, which tells the test
// driver of each box and ends a box when the layer ends it.
#pragma once

#include "ui/window/prompter.h"

#include <utility>
#include <vector>

class test_driver;

namespace wx_internal {

class box_dialog;
class loop_pump;

class wx_presenter : public prompt_presenter {
public:
  explicit wx_presenter(test_driver* driver, loop_pump& pump);

  box_answer present(const prompt& box) override;

  void end(const prompt& box, box_answer answer) override;

private:
  using up_boxes = std::vector<std::pair<const prompt*, box_dialog*>>;
  class shown_box;

  static int code_of(box_answer answer);

  test_driver* m_driver;
  loop_pump& m_pump;
  up_boxes m_up;
};

}  // namespace wx_internal
