/*
 * Starts the window toolkit and runs the application on it, returning its result, or 255 with the
 * reason on stderr when the toolkit throws.
 */
#include "ui/program/windowed_program.h"

#include "ui/frame/zubal_app.h"
#include "ui/window/prompter.h"
#include "ui/window/window_system.h"
#include "ui/wx/wx_renderer.h"

#include <exception>
#include <iostream>
#include <optional>

namespace {

constexpr int failure_status = 255;

}  // namespace

extern "C" int windowed_program_run(int argc, char** argv) {
  window_system windows;
  // Built inside the try yet outliving it; destroyed after the boxes, which take its presenter,
  // and before `windows`, which it refers to.
  std::optional<wx_toolkit> toolkit;
  try {
    toolkit.emplace(argc, argv, windows);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return failure_status;
  }
  text_presenter text;
  prompter boxes(windows, toolkit->presenter(), text);
  boxes.install_as_notifier();
  return CZubalApp(windows, boxes, toolkit->shown(), true).run();
}
