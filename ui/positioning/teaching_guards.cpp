/*
 * Puts the refusal box inside each check, so a caller simply returns on false. The two page
 * functions fetch the aggregate on each call and hold it by shared pointer while they use it.
 */
#include "ui/positioning/teaching_guards.h"

#include "avatar/zu_avatar.h"
#include "base/locale.h"
#include "machine/zu_active.h"
#include "machine/zu_registry.h"

bool machine_idle(prompter& boxes) {
  if (!zubal_busy_p()) return true;
  boxes.box(message_kind::error, "", translate_str("Machine is busy."));
  return false;
}

bool body_checked(prompter& boxes) {
  const auto [code, message] = avatar_bodycheck();
  if (code >= 0) return true;
  boxes.box(message_kind::error, "", message);
  return false;
}

void release_active_page() {
  if (const std::shared_ptr<CZuAvatar> avatar = zu_avatar()) avatar->release_active();
}

void make_active_page(CActiveObj& page) {
  if (const std::shared_ptr<CZuAvatar> avatar = zu_avatar()) avatar->set_active(page.shared_from_this());
}
