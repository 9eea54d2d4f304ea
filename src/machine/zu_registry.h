// The object registry: one entry per kind of machine object (the aggregate, the head and nozzles,
// the sites and clamps keyed by site, the media, the fixtures, the vision objects, the PLC link and
// the vision queue), and the busy test that says whether the job thread is running a job.
//
// The entries are replaced while other threads read them (a machine reload from the GUI or the API
// server while window timers, site workers and scripts look at the machine). So the registry is
// one immutable snapshot behind a reader-writer lock: a reader copies the snapshot pointer under
// the shared lock (for a moment, never across a call out) and gets either the old objects, the new
// ones or an empty entry, never half of a change. A writer copies the snapshot, changes the copy
// and publishes it under the exclusive lock. A whole reload runs inside a `zu_registry_reload`,
// which is refused while a job runs and keeps a job from starting until it ends.
//
// Readers: any thread. Writers: the start-up, the shutdown, a reload, and the PLC link and vision
// queue set-up; zubal_busy_lock and zubal_busy_unlock only on the job thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CZuAvatar;
class CBotAlarm;
class CZuHead;
class CZuNozzle;
class CZuClamp;
class CZuDevice;
class CManualTray;
class CAncillaryTray;
class CTrashTray;
class CTapeIn;
class CTapeOut;
class CTubeIn;
class CTubeOut;
class CZuFixer;
class CZuGateguard;
class CFP0R;
class CProcQueue;
class CZuVision;
class CZuCamera;
class CCpkMark;

using zu_nozzle_list = std::vector<std::shared_ptr<CZuNozzle>>;
using zu_trashtray_list = std::vector<std::shared_ptr<CTrashTray>>;
// Ordered by site key, byte by byte: A1, A2, B1, ... D2.
using zu_clamp_map = std::map<std::string, std::shared_ptr<CZuClamp>>;
using zu_device_map = std::map<std::string, std::shared_ptr<CZuDevice>>;

// accessor name, type of the entry
#define ZU_REGISTRY_ENTRIES(X)                            \
  X(zu_avatar, std::shared_ptr<CZuAvatar>)                \
  X(zu_alarm, std::shared_ptr<CBotAlarm>)                 \
  X(zu_head, std::shared_ptr<CZuHead>)                    \
  X(zu_nozzles, zu_nozzle_list)                           \
  X(zu_clamps, zu_clamp_map)                              \
  X(zu_devices, zu_device_map)                            \
  X(zu_tray, std::shared_ptr<CManualTray>)                \
  X(zu_ancillary_tray, std::shared_ptr<CAncillaryTray>)   \
  X(zu_trashtrays, zu_trashtray_list)                     \
  X(zu_reelin1, std::shared_ptr<CTapeIn>)                 \
  X(zu_reelin2, std::shared_ptr<CTapeIn>)                 \
  X(zu_reelout, std::shared_ptr<CTapeOut>)                \
  X(zu_tubein, std::shared_ptr<CTubeIn>)                  \
  X(zu_tubeout, std::shared_ptr<CTubeOut>)                \
  X(zu_fixer, std::shared_ptr<CZuFixer>)                  \
  X(zu_gateguard, std::shared_ptr<CZuGateguard>)          \
  X(zu_fp0r, std::shared_ptr<CFP0R>)                      \
  X(zu_procqueue, std::shared_ptr<CProcQueue>)            \
  X(zu_vision, std::shared_ptr<CZuVision>)                \
  X(zu_fixed_camera, std::shared_ptr<CZuCamera>)          \
  X(zu_carried_camera, std::shared_ptr<CZuCamera>)

struct zu_registry_t {
#define ZU_REGISTRY_FIELD(name, type) type name;
  ZU_REGISTRY_ENTRIES(ZU_REGISTRY_FIELD)
#undef ZU_REGISTRY_FIELD
  // Only the aggregate uses the capability mark, so it has no accessor of its own.
  std::shared_ptr<CCpkMark> cpk_mark;
};

// zu_<name>(): a copy of the entry; zu_<name>_set(value): publishes a snapshot with that entry.
#define ZU_REGISTRY_ACCESSORS(name, type) \
  type name();                            \
  void name##_set(type value);
ZU_REGISTRY_ENTRIES(ZU_REGISTRY_ACCESSORS)
#undef ZU_REGISTRY_ACCESSORS

// The whole registry at one moment, for readers that need several entries that belong together.
std::shared_ptr<const zu_registry_t> zu_registry_snapshot();
// Applies the change to a copy of the registry and publishes it; readers see all of it or none.
// The change must not read the registry itself (it runs under the exclusive lock).
void zu_registry_update(const std::function<void(zu_registry_t&)>& change);

// Held by a machine reload for its whole length: BE_GENERIC "Machine is busy." while a job is
// claimed or runs, or another reload is going on; a start meanwhile is refused (its claim fails).
class zu_registry_reload {
public:
  zu_registry_reload();
  ~zu_registry_reload();
  zu_registry_reload(const zu_registry_reload&) = delete;
  zu_registry_reload& operator=(const zu_registry_reload&) = delete;
};

// True from the moment a starter has claimed the job (or the job thread has taken the busy lock)
// until the claim is given back after the job; reads atomic flags, never blocks.
bool zubal_busy_p();
// The claim of the one job: taken by a starter on its own thread before the job thread exists, so
// that of several racing starters exactly one wins and a reload cannot slip in between; given back
// by the job thread as its very last step (or by the claimer when it starts nothing). False, and
// nothing taken, while claimed, while the busy lock is held or during a reload. Any thread.
bool zubal_busy_claim();
void zubal_busy_unclaim();
// The job thread takes the busy lock when it starts (std::system_error when it holds it already)
// and releases it when its job has ended.
void zubal_busy_lock();
void zubal_busy_unlock();
