// The planned quantity of a job, project or session, and its JSON form. Plain values; callable from
// any thread.
#pragma once

#include <json/value.h>

#include <cstdint>

// How the quantity still to do is counted: passed parts, failed parts, or both. Stored and handed
// on as a 32-bit value; the run decides what any other value means.
enum qty_ctrl_e : std::int32_t {
  qty_ctrl_pass = 0,
  qty_ctrl_fail = 1,
  qty_ctrl_both = 2,
};

struct quantity {
  std::int64_t qty = 0;
  qty_ctrl_e ctrl = qty_ctrl_pass;

  friend bool operator==(const quantity&, const quantity&) = default;
};

// {"ctrl": <ctrl>, "qty": <qty>}, both signed 32-bit: the low 32 bits of qty. This is also the form
// the record tables store, so a planned quantity outside the 32-bit range does not survive a row.
Json::Value qty_to_json(const quantity& q);
