/*
 * Supplies machine operations that only report success, and three registry slots: function-local
 * statics, empty until a caller fills them through the returned reference, which also lets it
 * release them.
 */
#include "zu_avatar.h"

#include "zu_alarm.h"
#include "zu_vp.h"

int CZuAvatar::Create() { return 0; }
int CZuAvatar::Conf_Load() { return 0; }
int CZuAvatar::Open() { return 0; }
void CZuAvatar::Uninit() {}
void CZuAvatar::Destroy() {}

int CZuAvatar_vardex::Create() { return 0; }

std::shared_ptr<CZuAvatar>& zu_avatar() {
  static std::shared_ptr<CZuAvatar> slot;
  return slot;
}

std::shared_ptr<CBotAlarm>& zu_alarm() {
  static std::shared_ptr<CBotAlarm> slot;
  return slot;
}

std::shared_ptr<CProcQueue>& zu_procqueue() {
  static std::shared_ptr<CProcQueue> slot;
  return slot;
}
