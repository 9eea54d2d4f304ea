// The tower light and its buzzer (CBotAlarm), made by the machine aggregate; the machine
// initialisation runs its lamp test and the run control sets it by machine state.
// Filled by the tower light; until then Set switches nothing.
#pragma once

class CBotAlarm {
public:
  virtual ~CBotAlarm() = default;
  // Sets the four outputs and returns at once; 0.
  virtual int Set(bool red, bool yellow, bool green, bool buzzer);
};
