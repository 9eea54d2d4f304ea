// The machine aggregate: the machine of the model as one object, made, configured and opened by the
// machine initialisation and ended and destroyed when the machine is uninitialised, its objects
// kept in the object registry. Filled by the machine aggregate; until then its operations succeed
// without making anything.
#pragma once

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
