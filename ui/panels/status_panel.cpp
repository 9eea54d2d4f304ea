/*
 * Holds the stateless helpers of the status panels: they turn a part, a notice text, a number or a
 * medium into what a panel shows. The last two work as a pair around a lock: journal_switch
 * catches a failure while the caller holds the mutex, and show_kept raises it again for the user
 * after the release.
 */
#include "ui/panels/status_panel.h"

#include "base/debug.h"
#include "machine/Parcel.h"
#include "machine/holder.h"
#include "machine/zio.h"
#include "store/events.h"
#include "ui/window/ui_catch.h"

#include <boost/archive/text_iarchive.hpp>
#include <boost/format.hpp>
#include <boost/serialization/string.hpp>

#include <ctime>
#include <sstream>

// The switch has no default, so a value outside the enumerators falls through to the empty colour
// at the end.
rgb_colour lamp_colour(lamp_bitmap bitmap) {
  switch (bitmap) {
    case lamp_bitmap::cyan: return {0, 255, 255};
    case lamp_bitmap::dark: return {64, 64, 64};
    case lamp_bitmap::violet: return {148, 0, 211};
    case lamp_bitmap::red: return {255, 0, 0};
    case lamp_bitmap::blue: return {0, 0, 255};
    case lamp_bitmap::yellow: return {255, 255, 0};
    case lamp_bitmap::green: return {0, 255, 0};
  }
  return {};
}

lamp_bitmap part_lamp(const CHolder& holder) {
  const std::shared_ptr<CParcel> part = holder.GetPayload();
  if (!part) return lamp_bitmap::dark;
  // The sign decides: -1 gives cyan, 0 green and 5 red.
  const int code = part->status_code();
  return code < 0 ? lamp_bitmap::cyan : code == 0 ? lamp_bitmap::green : lamp_bitmap::red;
}

control_state lamp_control(dialog_rect rect) {
  control_state lamp = template_control(control_kind::lamp, "", rect);
  lamp.lit = false;
  return lamp;
}

void show_lamp(dialog_window& panel, int id, std::optional<lamp_bitmap> bitmap) {
  panel.set_lamp_colour(id, bitmap ? std::optional<rgb_colour>(lamp_colour(*bitmap)) : std::nullopt);
}

// The archive is read in the order name, then code, and the writer must keep that order. A text
// that ends early or has a bad header throws, which is logged and answered with nothing.
std::optional<std::pair<std::string, int>> colour_notice(const std::string& text) {
  try {
    std::istringstream archived(text);
    boost::archive::text_iarchive archive(archived);
    std::string name;
    int code = 0;
    archive >> name >> code;
    return std::pair{name, code};
  } catch (const std::exception& e) {
    BOT_LOG(error) << "unreadable colour notice [" << text << "]: " << e.what();
    return std::nullopt;
  }
}

std::string to_fixed_text(double value, int decimals) {
  // The format is itself formatted first: 2 decimals turn "%%.%if" into "%.2f", which then prints
  // 3.14159 as "3.14".
  const std::string format = (boost::format("%%.%if") % decimals).str();
  return (boost::format(format) % value).str();
}

std::string capacity_text(CZio& medium) {
  if (!medium.use_iocap_get()) return "unlimited";
  return (boost::format("%1%") % medium.iocap_get()).str();
}

std::exception_ptr journal_switch(bool ticked, const std::string& on_event, const std::string& off_event,
                                  const std::string& type, const std::string& name) {
  try {
    event_insert(ticked ? on_event : off_event, type, std::time(nullptr), "user", Json::Value(name), Json::Value());
    return nullptr;
  } catch (...) {
    return std::current_exception();
  }
}

void show_kept(prompter& boxes, const std::exception_ptr& failure) {
  // Rethrowing inside ui_catch lets its clauses see the original exception type. A null failure
  // shows nothing.
  if (failure) ui_catch(boxes, command_clauses, [&] { std::rethrow_exception(failure); });
}
