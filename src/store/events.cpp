/*
 * Writes one journal row through the shared session connection: the time and both JSON values
 * become text first, then one prepared insert is bound, stepped and finished. Only the environment
 * passes through the recursive masking on its way to text.
 */
#include "store/events.h"

#include "base/json_utils.h"
#include "base/secrets.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "store/db_s.h"

namespace {

// An environment holds the whole configuration, whose peers' addresses may carry credentials.
Json::Value with_uri_passwords_hidden_in(const Json::Value& value) {
  if (value.isString()) return with_uri_passwords_hidden(value.asString());
  if (!value.isObject() && !value.isArray()) return value;
  // The copy keeps the shape and the member names; only values are replaced. In {"a": ["x", 3]}
  // the walk rewrites "x" and hands 3 back unchanged.
  Json::Value hidden = value;
  if (value.isArray()) {
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) hidden[i] = with_uri_passwords_hidden_in(value[i]);
  } else {
    for (const auto& name : value.getMemberNames()) hidden[name] = with_uri_passwords_hidden_in(value[name]);
  }
  return hidden;
}

}  // namespace

void event_insert(const std::string& event, const std::string& type, const std::time_t& when, const std::string& from,
                  const Json::Value& info, const Json::Value& environment) {
  const std::string when_text = utc_time_string(static_cast<std::int64_t>(when));
  // `when` and `from` are SQL keywords, so these column names need their quotes.
  sqlite_statement insert(db_s_handle(),
                          "insert into event (event, type, 'when', 'from', info, environment) values (?, ?, ?, ?, ?, ?);");
  // Named locals keep the bound pointers valid until the step has run.
  const std::string info_text = json_to_string(info);
  const std::string environment_text = json_to_string(with_uri_passwords_hidden_in(environment));
  // Bound as C texts: a text holding a NUL is stored up to it.
  insert.bind(1, event.c_str())
      .bind(2, type.c_str())
      .bind(3, when_text.c_str())
      .bind(4, from.c_str())
      .bind(5, info_text.c_str())
      .bind(6, environment_text.c_str());
  insert.step();
  insert.finish();
}
