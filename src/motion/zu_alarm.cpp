#include "motion/zu_alarm.h"

int CBotAlarm::Set(bool, bool, bool, bool) { return 0; }
