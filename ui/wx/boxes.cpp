#include "ui/wx/boxes.h"

#include "ui/frame/main_frame.h"
#include "ui/wx/layer_values.h"
#include "ui/wx/loop_pump.h"
#include "ui/wx/sizes.h"
#include "ui/wx/test_driver.h"

#include <wx/artprov.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/timer.h>

namespace {

box_answer answer_of(int code) { return code == wxID_YES ? box_answer::yes : code == wxID_NO ? box_answer::no : box_answer::ok; }

}  // namespace

namespace wx_internal {

// A box: its caption (the application's title when it names none), its icon, its text and its
// buttons (OK, or Yes and No); a box with a time closes itself as if OK were clicked.
class box_dialog : public wxDialog {
public:
  explicit box_dialog(const prompt& box)
      : wxDialog(nullptr, wxID_ANY, wx_text(box.caption.empty() ? application_title : box.caption), wxDefaultPosition,
                 wxDefaultSize, wxCAPTION | wxSTAY_ON_TOP) {
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    if (box.icon != box_icon::none)
      row->Add(new wxStaticBitmap(this, wxID_ANY,
                                  wxArtProvider::GetBitmap(box.icon == box_icon::error ? wxART_ERROR : wxART_INFORMATION,
                                                           wxART_MESSAGE_BOX)),
               0, wxALL, 10);
    row->Add(new wxStaticText(this, wxID_STATIC, wx_text(box.text)), 1, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    column->Add(row, 1, wxEXPAND);
    column->Add(CreateButtonSizer(box.buttons == box_buttons::yes_no ? (wxYES | wxNO) : wxOK), 0,
                wxALL | wxALIGN_RIGHT, 10);
    SetSizerAndFit(column);
    fit_title(*this);
    for (const int id : {wxID_YES, wxID_NO})
      Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { EndModal(id); }, id);
    CentreOnScreen();
    if (box.closes_after.count() > 0) {
      m_closer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (IsModal()) EndModal(wxID_OK);
      });
      m_closer.StartOnce(static_cast<int>(box.closes_after.count()));
    }
  }

private:
  wxTimer m_closer;
};

// A box from its making to its end; boxes shown from inside a box's loop stand above it.
class wx_presenter::shown_box {
public:
  shown_box(up_boxes& up, const prompt& box, box_dialog& dialog) : m_up(up) { m_up.emplace_back(&box, &dialog); }
  ~shown_box() { m_up.pop_back(); }
  shown_box(const shown_box&) = delete;
  shown_box& operator=(const shown_box&) = delete;

private:
  up_boxes& m_up;
};

wx_presenter::wx_presenter(test_driver* driver, loop_pump& pump) : m_driver(driver), m_pump(pump) {}

box_answer wx_presenter::present(const prompt& box) {
  box_dialog dialog(box);
  const shown_box up(m_up, box, dialog);
  if (m_driver) {
    m_driver->box_opened(&dialog, box);
    if (const std::optional<box_answer> answer = m_driver->take_answer()) {
      m_driver->box_closed(*answer);
      return *answer;
    }
  }
  const box_answer answer = answer_of(dialog.ShowModal());
  if (m_driver) m_driver->box_closed(answer);
  // The layer's loop around the box may have become done while the box was up.
  m_pump.schedule();
  return answer;
}

void wx_presenter::end(const prompt& box, box_answer answer) {
  for (const auto& [shown, dialog] : m_up)
    if (shown == &box && dialog->IsModal()) dialog->EndModal(code_of(answer));
}

int wx_presenter::code_of(box_answer answer) {
  return answer == box_answer::yes ? wxID_YES : answer == box_answer::no ? wxID_NO : wxID_OK;
}

}  // namespace wx_internal
