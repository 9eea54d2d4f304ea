/*
 * Hosts the spot pages of a tape feeder and lets the user step the tape by hand. Opening a page
 * builds one spot page per slot inside it and connects to the tape; closing disconnects and
 * destroys them. Commands run inside ui_catch, which takes the exceptions named by
 * command_clauses. For the tape output, step notices are turned into posted messages that switch a
 * lamp.
 */
#include "ui/positioning/tape_pages.h"

#include "base/debug.h"
#include "base/locale.h"
#include "media/zio_reelin_ele.h"
#include "ui/panels/status_panel.h"
#include "ui/positioning/teaching_guards.h"
#include "ui/window/ui_catch.h"

#include <boost/lexical_cast.hpp>

namespace {

// Applied after the spot pages are built and replaces the size that came from the template.
constexpr pixel_point page_size{1000, 400};

// The captions are only initial ones: Retranslate runs first in OnInitDialog and gives the stop
// button the text "Shut Air".
dialog_data tape_in_data() {
  dialog_data data = page_template(643, 245);
  data.controls[CDlgTapeInPos::step_button] = template_control(control_kind::button, "Step", {7, 138, 50, 14});
  data.controls[CDlgTapeInPos::stop_button] = template_control(control_kind::button, "Stop", {84, 138, 50, 14});
  return data;
}

dialog_data tape_out_data() {
  dialog_data data = page_template(649, 256);
  data.controls[CDlgTapeOutPos::step_button] = template_control(control_kind::button, "Step", {89, 139, 50, 14});
  data.controls[CDlgTapeOutPos::step_lamp] = lamp_control({7, 140, 15, 13});
  control_state count = template_control(control_kind::combo, "", {29, 141, 48, 55});
  count.items = {"1", "2", "3", "4"};
  data.controls[CDlgTapeOutPos::count_combo] = std::move(count);
  return data;
}

void show_step_failed(prompter& boxes) { boxes.box(message_kind::error, "", translate_str("Step() failed.")); }

}  // namespace

// The whole text must be an integer. "3" gives 3; "0" and "-2" parse but fall below 1; "", "2.5"
// and a number too big for int throw bad_lexical_cast. All the refused ones give nullopt.
std::optional<int> tape_step_count(const std::string& text) {
  try {
    const int count = boost::lexical_cast<int>(text);
    if (count >= 1) return count;
  } catch (const boost::bad_lexical_cast&) {
  }
  return std::nullopt;
}

// ---- a tape feeder in ---------------------------------------------------------------------------

CDlgTapeInPos::CDlgTapeInPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CTapeIn> tape)
    : dialog_window(windows, shown, tape_in_data()), CFrontEnd(std::move(tape)), m_boxes(boxes) {}

// Destroyed here rather than left to the base, because virtual calls still reach this class's
// overrides and m_spots is still alive.
CDlgTapeInPos::~CDlgTapeInPos() { DestroyWindow(); }

void CDlgTapeInPos::Retranslate() { retranslate_controls(*this, {{step_button, "Step"}, {stop_button, "Shut Air"}}); }

// The buttons are wired before the tape is checked. With the tape gone the page opens without spot
// pages or a connection, and a click only logs.
void CDlgTapeInPos::OnInitDialog() {
  Retranslate();
  on_command(step_button, [this] { OnBnClickedStep(); });
  on_command(stop_button, [this] { OnBnClickedStop(); });
  const std::shared_ptr<CTapeIn> tape = Object();
  if (!tape) {
    BOT_LOG(fatal) << "weird pointer : CDlgTapeInPos::OnInitDialog";
    return;
  }
  // The spot pages are made inside this window.
  changed();
  m_spots.build(*this, windows(), shown(), m_boxes, tape->GetSlotMap(), one_row);
  // The stop button is hidden for a CTapeIn_ele feeder.
  if (std::dynamic_pointer_cast<CTapeIn_ele>(tape)) set_shown(stop_button, false);
  set_pixel_size(page_size);
  Connect([this](record notification) { OnSignal(std::move(notification)); });
}

// Notices are cut off first, so none arrives while the spot pages are being torn down.
void CDlgTapeInPos::OnDestroy() {
  Disconnect();
  m_spots.destroy();
}

// A busy machine ends the click before the tape is touched. Step reports failure by a nonzero
// result, which is shown to the user.
void CDlgTapeInPos::OnBnClickedStep() {
  if (!machine_idle(m_boxes)) return;
  ui_catch(m_boxes, command_clauses, [this] {
    const std::shared_ptr<CTapeIn> tape = Object();
    if (!tape) BOT_LOG(fatal) << "weird pointer : CDlgTapeInPos::Step";
    else if (tape->Step() != 0) show_step_failed(m_boxes);
  });
}

// Has no machine_idle check, unlike Step, so it can be used while the machine is busy.
void CDlgTapeInPos::OnBnClickedStop() {
  ui_catch(m_boxes, command_clauses, [this] {
    const std::shared_ptr<CTapeIn> tape = Object();
    if (!tape) BOT_LOG(fatal) << "weird pointer : CDlgTapeInPos::Stop";
    else if (tape->Stop() != 0) show_step_failed(m_boxes);
  });
}

// ---- the tape output ------------------------------------------------------------------------------

CDlgTapeOutPos::CDlgTapeOutPos(window_system& windows, renderer& shown, prompter& boxes, std::weak_ptr<CTapeOut> tape)
    : dialog_window(windows, shown, tape_out_data()), CFrontEnd(std::move(tape)), m_boxes(boxes) {}

CDlgTapeOutPos::~CDlgTapeOutPos() { DestroyWindow(); }

void CDlgTapeOutPos::Retranslate() { retranslate_controls(*this, {{step_button, "Step"}}); }

// With the tape gone the page still opens, only without spot pages; the click handler deals with
// the missing tape.
void CDlgTapeOutPos::OnInitDialog() {
  Retranslate();
  if (const std::shared_ptr<CTapeOut> tape = Object()) {
    // The spot pages are made inside this window.
    changed();
    m_spots.build(*this, windows(), shown(), m_boxes, tape->GetSlotMap(), one_row);
  }
  show_lamp(*this, step_lamp, lamp_bitmap::dark);
  control_state& count = control_of(count_combo);
  // Selection and text are set together because the click reads the text; an untouched combo
  // therefore steps by 1.
  count.selection = 0;
  count.text = count.items.front();
  set_pixel_size(page_size);
  Connect([this](record notification) { OnSignal(std::move(notification)); });
  // The lamp is dark until the first step ends, goes dark again at each begin and turns cyan at
  // each end. The exists() test covers a message still queued when the window closes.
  on_message(wm_step_begin, [this](const window_message&) {
    if (exists()) show_lamp(*this, step_lamp, lamp_bitmap::dark);
  });
  on_message(wm_step_end, [this](const window_message&) {
    if (exists()) show_lamp(*this, step_lamp, lamp_bitmap::cyan);
  });
  on_command(step_button, [this] { OnBnClickedStep(); });
}

void CDlgTapeOutPos::OnDestroy() {
  Disconnect();
  m_spots.destroy();
}

// Only posts, so the lamp is drawn by the message handlers and not inside the tape's notification.
void CDlgTapeOutPos::OnSignal(record notification) {
  if (notification.code == ZIO_SIG_STEP_BEGIN) PostMessage(wm_step_begin);
  else if (notification.code == ZIO_SIG_STEP_END) PostMessage(wm_step_end);
}

// The checks run from the machine to the tape to the typed count, and the first that fails shows
// its reason or logs, and moves nothing.
void CDlgTapeOutPos::OnBnClickedStep() {
  if (!machine_idle(m_boxes)) return;
  ui_catch(m_boxes, command_clauses, [this] {
    const std::shared_ptr<CTapeOut> tape = Object();
    if (!tape) {
      BOT_LOG(fatal) << "weird pointer : CDlgTapeOutPos::Step";
      return;
    }
    // An error left by the previous step blocks a new one for as long as Last_Error still reports
    // it.
    if (const auto [failure, ok] = tape->Last_Error(); !ok) {
      m_boxes.box(message_kind::error, "", "Found an error during last step operation: " + failure);
      return;
    }
    if (!tape->IoReady()) {
      m_boxes.box(message_kind::error, "", translate_format("reelout I/O ready/signal is not ok.: {1}", {tape->ZioTag()}));
      return;
    }
    // The raw text is kept so the message can quote exactly what was entered.
    const std::string typed = control(count_combo).text;
    const std::optional<int> count = tape_step_count(typed);
    if (!count) {
      m_boxes.box(message_kind::error, "",
                  translate_format("The step count must be a whole number of at least 1: {1}", {typed}));
      return;
    }
    // No result is examined here; the lamp follows the step's notices, and Last_Error is consulted
    // at the next click.
    tape->Step(*count);
  });
}
