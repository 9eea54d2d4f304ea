// The change signal every machine object carries, and the codes of the two kinds that the machine
// core raises: slot changes (slots, sockets, nozzles, the head) and medium changes (media and
// programmer sites).
//
// A change is a `sig_s` record passed by value: the subscriber gets the code, a number and the
// text, never an address that dies with the raiser's stack frame. Subscribers run synchronously on
// the raising thread, in connection order; window-side subscribers only post window messages.
// An exception thrown by a subscriber leaves the raising operation.
#pragma once

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <optional>
#include <string>

enum SLOT_SIG : int {
  SLOT_SIG_REFRESH = 0,
  SLOT_SIG_PAYLOAD = 1,
  SLOT_SIG_RESULT = 2,
  SLOT_SIG_POSITION = 3,
  SLOT_SIG_USABLE = 4,
  SLOT_SIG_STATUS = 5,
  SLOT_SIG_COLOR = 6,
};

enum SLOT_COLOR_CODE : int {
  SLOT_COLOR_NONE = 0,
  SLOT_COLOR_VIOLET = 1,
  SLOT_COLOR_INDIGO = 2,
  SLOT_COLOR_BLUE = 3,
  SLOT_COLOR_GREEN = 4,
  SLOT_COLOR_YELLOW = 5,
  SLOT_COLOR_ORANGE = 6,
  SLOT_COLOR_RED = 7,
};

enum ZIO_SIG : int {
  ZIO_SIG_REFRESH = 0,
  ZIO_SIG_COLOR = 1,
  ZIO_SIG_RESET = 2,
  ZIO_SIG_SLOT = 4,          // param: the slot's SLOT_SIG code; text: the slot name
  ZIO_SIG_COUNTER = 5,
  ZIO_SIG_STEP_BEGIN = 6,
  ZIO_SIG_STEP_END = 7,
  ZIO_SIG_SITE_READY = 8,
  ZIO_SIG_SITE_SOCKET = 9,   // param: the number the site reports about one socket
};

template <typename SIG>
struct sig_s {
  SIG code{};
  std::intptr_t param = 0;
  std::optional<std::string> text;
};

// A record of the kind with a present text, as every raiser of the machine core sends.
template <typename SIG>
sig_s<SIG> make_sig(SIG code, std::intptr_t param = 0, std::string text = {}) {
  return sig_s<SIG>{code, param, std::move(text)};
}

// The mix-in that owns an object's public change signal.
template <typename SIG>
class CBackEnd {
public:
  CBackEnd() = default;
  CBackEnd(const CBackEnd&) = delete;
  CBackEnd& operator=(const CBackEnd&) = delete;
  virtual ~CBackEnd() = default;

  boost::signals2::signal<void(sig_s<SIG>)> sig;
};

struct slot_rgb {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

inline constexpr slot_rgb k_slot_colors[] = {
    {148, 0, 211}, {75, 0, 130}, {0, 0, 255}, {0, 255, 0}, {255, 255, 0}, {255, 127, 0}, {255, 0, 0},
};
inline constexpr slot_rgb k_slot_color_unknown{255, 0, 255};

// The colour the socket panel draws for a code: nothing for 0, the rainbow for 1 to 7 and magenta
// for any other value.
constexpr std::optional<slot_rgb> slot_color_rgb(int code) {
  if (code == SLOT_COLOR_NONE) return std::nullopt;
  if (code >= SLOT_COLOR_VIOLET && code <= SLOT_COLOR_RED) return k_slot_colors[code - SLOT_COLOR_VIOLET];
  return k_slot_color_unknown;
}
