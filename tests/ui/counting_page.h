// A teaching page that only counts its deactivations, for the tests of what releases the active one.
#pragma once

#include "machine/zu_active.h"

class counting_page : public CActiveObj {
public:
  void Deactivate() override { ++deactivations; }
  int deactivations = 0;
};
