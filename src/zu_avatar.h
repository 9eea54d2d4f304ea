// The machine aggregate of the model and the registry slots the machine initialisation fills: the
// aggregate itself, its tower light and the vision job queue. The initialisation runs on the
// start-up worker, a reload on its caller's thread, the release on the GUI thread at exit.
// The aggregate is not built into this program yet: its operations succeed without making anything.
#pragma once

#include <memory>

class CBotAlarm;
class CProcQueue;

class CZuAvatar {
public:
  virtual ~CZuAvatar() = default;
  // 0 on success.
  virtual int Create();
  virtual int Conf_Load();
  virtual int Open();
  virtual void Uninit();
  virtual void Destroy();
};

// The variant of the models tx10, tx10p, tx20 and tx20m.
class CZuAvatar_vardex : public CZuAvatar {
public:
  int Create() override;
};

std::shared_ptr<CZuAvatar>& zu_avatar();
std::shared_ptr<CBotAlarm>& zu_alarm();
std::shared_ptr<CProcQueue>& zu_procqueue();
