#include "machine/holder.h"

#include "base/botex.h"

#include <fmt/format.h>

#include <atomic>

namespace {

std::atomic<std::uint64_t> load_count{0};

}  // namespace

CHolder::CHolder(std::string name_)
    : name(std::move(name_)), m_payload(name + ".payload"), m_last_payload(name + ".last_payload") {}

std::int64_t CHolder::GetPayloadId() const { return m_payload.get(k_no_parcel); }

std::int64_t CHolder::GetLastPayload() const { return m_last_payload.get(k_no_parcel); }

void CHolder::Load(std::int64_t id) {
  const auto held = GetPayloadId();
  if (held != k_no_parcel) {
    BOT_THROW(BE_GENERIC, fmt::format("holder({}) with name ({}) contains ({}) which should be empty.", name,
                                      payload_key(), held));
  }
  m_last_payload.set(id);
  m_payload.set(id);
  load_count.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t holder_loads() { return load_count.load(std::memory_order_relaxed); }

std::int64_t CHolder::Unload() {
  const auto held = GetPayloadId();
  if (held == k_no_parcel) {
    BOT_THROW(BE_GENERIC, fmt::format("holder({}) with name ({}) contains ({}) which should NOT be empty.", name,
                                      payload_key(), held));
  }
  m_payload.set(k_no_parcel);
  return held;
}

std::optional<CParcel> CHolder::held_parcel() const {
  const auto held = GetPayloadId();
  if (held == k_no_parcel) return std::nullopt;
  return std::optional<CParcel>(std::in_place, held);
}

std::shared_ptr<CParcel> CHolder::GetPayload() const {
  const auto part = held_parcel();
  if (!part) return nullptr;
  return std::make_shared<CParcel>(*part);
}

bool payload_inside_p(const CHolder& holder) { return holder.held_parcel().has_value(); }

bool payload_absent_p(const CHolder& holder) { return !payload_inside_p(holder); }
