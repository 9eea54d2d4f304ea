// The machine aggregate: the machine of the model as one object. Create builds every machine
// object of the model and the configured medium flow into the object registry (tower light, head,
// nozzles, clamps, programmer sites, media, reject tray, fixtures, cameras, vision object,
// capability mark); Conf_Load loads their configuration, Open brings them into their working
// state, Uninitialize into their resting state, and Destroy takes them out of the registry again,
// logging every object that someone else still holds. Besides that it keeps the teaching object
// that is active in the positioning windows, and the machine body check.
//
// The machine initialisation makes one aggregate per start or reload (CZuAvatar_vardex for the
// vardex family), keeps it in zu_avatar and calls Create, Conf_Load and Open; the uninitialisation
// calls Uninitialize and Destroy. These run on the thread of the initialisation or of the reload
// and take no lock of their own: the registry publishes every change as a whole. set_active and
// release_active run on the GUI thread; the body check and zio_flow on any thread.
//
// Every operation returns 0; failures are thrown botex. Uninitialize and Destroy work on whatever
// exists and never throw, so they also clean up after a Create, Conf_Load or Open that failed.
#pragma once

#include "base/model.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CActiveObj;

// A part that a nozzle held when the machine last stopped. The open lets go of it, since nothing
// holds it any more once the nozzles' suction is off: it counts as neither passed nor failed, its
// row keeps the trail so far, and the job picks a part in its place.
struct forgotten_part {
  std::int64_t id = 0;
  int nozzle = -1;          // the nozzle's index, 0 up
  std::string nozzle_name;  // "Nozzle1", ...
  std::string site;         // the site of its socket, "" when no site has it
  std::string socket;       // the socket it was going to or came from, "" when none
  int code = -1;            // its result so far
};

// Run first by every Destroy: whoever hands the machine's objects out beyond the registry (the
// scripts' machine globals) lets go of them, so that the release checks find no other holder. The
// wiring installs it once at start.
void avatar_set_release_hook(std::function<void()> hook);

class CZuAvatar {
public:
  // Where the model id comes from, read on every call; the running machine's by default.
  using model_source = int (*)();

  explicit CZuAvatar(model_source model = machine_code);
  virtual ~CZuAvatar();
  CZuAvatar(const CZuAvatar&) = delete;
  CZuAvatar& operator=(const CZuAvatar&) = delete;

  // Starts from empty nozzle, reject tray, clamp and site entries, so that a start after a failed
  // one holds one set of objects.
  virtual int Create();
  virtual int Conf_Load();
  virtual int Open();
  virtual int Uninitialize();
  virtual int Destroy();

  // Activates the teaching object and keeps a weak reference to it; the one kept before is not
  // deactivated (its callers release it first).
  void set_active(const std::shared_ptr<CActiveObj>& active);
  // Deactivates the kept teaching object when it still exists, and forgets it.
  void release_active();
  void set_trained(bool trained) { m_trained = trained; }
  bool trained() const { return m_trained; }

  // The parts the last Open let go of, from the last nozzle to the first; each was logged at
  // warning ("forgetting: <id> from <nozzle index>", its site, socket and code) and has a row
  // "forgetting" in the event journal, written together with the emptied nozzles' running values.
  // The initialisation tells the operator of them.
  const std::vector<forgotten_part>& forgotten_at_open() const { return m_forgotten; }

protected:
  int model() const { return m_model(); }
  model_source model_from() const { return m_model; }

private:
  model_source m_model;
  std::weak_ptr<CActiveObj> m_active;
  bool m_trained = false;
  std::vector<forgotten_part> m_forgotten;
};

// The aggregate of the vardex family (tx10, tx10p, tx20, tx20m): one clamp nozzle, sites without
// clamps, at most one tape input, no ancillary tray and no capability mark.
class CZuAvatar_vardex : public CZuAvatar {
public:
  using CZuAvatar::CZuAvatar;
  int Create() override;
};

// The code of the medium flow of option machine_io, read anew on every call.
std::uint32_t zio_flow();

// (0, "all good.") when the machine may move, else (-1, the reason): air, then door, then a servo
// alarm or a card that does not answer. Never throws for machine conditions.
std::pair<int, std::string> avatar_bodycheck();
// The same check under the name the scripts know it by.
std::pair<int, std::string> avatar_action_guard();
