// One socket of a programmer site: a slot with the socket's result counters (passes, fails, fails
// in a row), the program-wide count of fails in a row over all sockets, the ready-pass counter
// `hunger`, the vision counter and the colour the socket panel shows. Its taught position is stored
// per configuration label under "<site>_<layout>_<socket>.ord".
//
// parcel_inside runs on the sites' programming workers, several sites at once; the run, the panels
// and the API read the counters on their own threads. Counters are atomic; hunger and the vision
// counter each have their own mutex, never held together nor while a signal is raised.
#pragma once

#include "machine/zu_slot.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CParcel;
class CZio;

// Failures in a row over all sockets of all sites.
extern std::atomic<std::int32_t> global_fail_in_row;

class CSocket : public CSlot {
public:
  static constexpr std::int64_t k_hunger_due = 2147483647;

  CSocket(const std::shared_ptr<CZio>& site, std::string socket_name);

  // The slot Load, then the parcel's record is brought into memory.
  void Load(std::int64_t id) override;
  // The slot Use; the fails in a row start again.
  void Use(bool on) override;

  // "<site tag>_<machine_io_model>_<socket name>" while the site exists, the socket name alone
  // otherwise.
  std::string node_name() const override;
  std::string node_name_under(const std::string& io_model) const override;
  std::string used_key_under(const std::string& io_model) const override;
  // A changed position is stored per label; nothing is announced.
  void set_org(double x, double y, double z) override;
  void set_org(const zu_point_t& point) { set_org(point.x, point.y, point.z); }
  void load_from_db() override;
  std::string ord_key() const;

  // Unloads a held parcel, then zeroes the three result counters and announces them.
  void reset();
  // Records the programming result of the parcel inside (0 passed, else failed); BE_GENERIC when
  // the socket is empty or the parcel has a result already.
  void parcel_inside(int result);

  std::int32_t GetPass() const { return m_pass; }
  std::int32_t GetFail() const { return m_fail; }
  std::int32_t GetFailInRow() const { return m_fail_in_row; }
  // The status code of the parcel inside, -1 when empty.
  std::int32_t GetPayloadCode() const;
  // The same of a parcel read before: a socket's part read once for several of its members.
  static std::int32_t payload_code(const std::shared_ptr<CParcel>& part);
  bool IsEmptyOrUnknown() const { return GetPayloadCode() == -1; }

  std::int64_t GetHunger() const;
  void SetHunger(std::int64_t hunger);
  void IncHunger();
  void hunger_reset() { SetHunger(k_hunger_due); }
  std::int32_t GetVisionHunger() const;

  SLOT_COLOR_CODE get_color() const { return m_color; }
  // Stores the colour and raises SLOT_SIG 6 with it; the site is not told.
  void set_color(SLOT_COLOR_CODE color);

private:
  // The used flag's key under a model is these two around the model, the dots removed from each
  // part: made once, as every run report asks every socket.
  std::string m_used_key_head;  // "<site tag>_"
  std::string m_used_key_tail;  // "_<socket name>.Used"
  std::atomic<std::int32_t> m_pass{0};
  std::atomic<std::int32_t> m_fail{0};
  std::atomic<std::int32_t> m_fail_in_row{0};
  mutable std::mutex m_hunger_mutex;
  std::int64_t m_hunger = k_hunger_due;
  mutable std::mutex m_vision_mutex;
  std::int32_t m_vision_hunger = 2147483647;
  std::atomic<SLOT_COLOR_CODE> m_color{SLOT_COLOR_NONE};
};
