// A named holder of at most one part: a cell, a socket, a nozzle, the head. What it holds is not a
// member: it is the parcel id under "<name>.payload" in the running store (and the id loaded last
// under "<name>.last_payload"), so holders of one name share one content and a restart finds it.
//
// No lock of its own: the read-then-write of Load and Unload is not atomic, so one holder is loaded
// and unloaded by one thread at a time (the job thread, or a window, script or API command while
// no job runs).
#pragma once

#include "machine/Parcel.h"
#include "store/running.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CHolder {
public:
  explicit CHolder(std::string name);
  virtual ~CHolder() = default;

  // BE_GENERIC when the holder is not empty; nothing is written then.
  virtual void Load(std::int64_t id);
  // Empties the holder and returns what it held; BE_GENERIC when it is empty.
  virtual std::int64_t Unload();

  // A handle of the held parcel, empty when the holder is empty.
  std::shared_ptr<CParcel> GetPayload() const;
  // The same handle as a plain value, for a caller that only looks at the part: the run asks every
  // holder of a site several times a step, and a shared handle each time is an allocation.
  std::optional<CParcel> held_parcel() const;
  std::int64_t GetPayloadId() const;
  std::int64_t GetLastPayload() const;

  const std::string& GetHolderName() const { return name; }

protected:
  const std::string& payload_key() const { return m_payload.name(); }
  const std::string& last_payload_key() const { return m_last_payload.name(); }

  const std::string name;

private:
  // Kept with the name: a holder is read far more often than it is made (every check of the run
  // asks several holders whether they carry a part).
  const running_key<std::int64_t> m_payload;
  const running_key<std::int64_t> m_last_payload;
};

inline constexpr std::int64_t k_no_parcel = -1;

// How many times any holder was loaded since the program began: a part put somewhere. The automatic
// run tells by it whether a swing moved anything. Any thread.
std::uint64_t holder_loads();

// Whether the holder carries a part (GetPayload gives one), and its negation; never both.
bool payload_inside_p(const CHolder& holder);
bool payload_absent_p(const CHolder& holder);
