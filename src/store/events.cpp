#include "store/events.h"

#include "base/json_utils.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "store/db_s.h"

#include <boost/regex.hpp>

namespace {

// "scheme://user:password@host" as "scheme://user:<hidden>@host": an environment holds the whole
// configuration, whose peers' addresses may carry credentials.
const boost::regex uri_password(R"(([A-Za-z][A-Za-z0-9+.\-]*://[^/?#@:\s]*):[^/?#@\s]*@)");

Json::Value with_uri_passwords_hidden(const Json::Value& value) {
  if (value.isString()) return boost::regex_replace(value.asString(), uri_password, "$1:<hidden>@");
  if (!value.isObject() && !value.isArray()) return value;
  Json::Value hidden = value;
  if (value.isArray()) {
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) hidden[i] = with_uri_passwords_hidden(value[i]);
  } else {
    for (const auto& name : value.getMemberNames()) hidden[name] = with_uri_passwords_hidden(value[name]);
  }
  return hidden;
}

}  // namespace

void event_insert(const std::string& event, const std::string& type, const std::time_t& when, const std::string& from,
                  const Json::Value& info, const Json::Value& environment) {
  const std::string when_text = utc_time_string(static_cast<std::int64_t>(when));
  sqlite_statement insert(db_s_handle(),
                          "insert into event (event, type, 'when', 'from', info, environment) values (?, ?, ?, ?, ?, ?);");
  const std::string info_text = json_to_string(info);
  const std::string environment_text = json_to_string(with_uri_passwords_hidden(environment));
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
