/*
 * Narrows the planned quantity to 32 bits: 4294967297 is written as 1.
 */
#include "records/quantity.h"

Json::Value qty_to_json(const quantity& q) {
  Json::Value json(Json::objectValue);
  json["qty"] = Json::Int(static_cast<std::int32_t>(q.qty));
  json["ctrl"] = Json::Int(q.ctrl);
  return json;
}
