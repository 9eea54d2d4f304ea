#include "api/stored_answer.h"

#include "base/botex.h"
#include "base/json_utils.h"
#include "store/settings_db.h"

#include <utility>

namespace {

Json::Value store_failure(const std::string& failure) {
  Json::Value error(Json::objectValue);
  error["code"] = static_cast<int>(BE_SQLITE);
  error["error"]["info"] = failure;
  return error;
}

}  // namespace

void answer_once_stored(am_response* response, std::string text, stored_answer_log log) {
  // One later answer serves both ways: given here when nothing has to wait, else by the drainer.
  const auto answer = [later = am_answer_later(response), text = std::move(text),
                       log = std::move(log)](const std::string& failure) {
    if (failure.empty()) {
      log(text, false);
      later.give([text](am_response* answered) { am_reply_json(answered, text); });
      return;
    }
    const Json::Value error = store_failure(failure);
    log(json_to_string(error), true);
    later.give([error](am_response* answered) { am_reply_error(answered, error); });
  };
  if (!settings_db_when_stored(answer)) answer({});
}
