#include "avatar/zu_avatar.h"

int CZuAvatar::Create() { return 0; }
int CZuAvatar::Conf_Load() { return 0; }
int CZuAvatar::Open() { return 0; }
void CZuAvatar::Uninit() {}
void CZuAvatar::Destroy() {}

int CZuAvatar_vardex::Create() { return 0; }
