#include "api/stored_answer.h"

#include "base/botex.h"
#include "base/json_utils.h"
#include "store/settings_db.h"

#include <memory>
#include <utility>
#include <vector>

namespace {

Json::Value store_failure(const std::string& failure) {
  Json::Value error(Json::objectValue);
  error["code"] = static_cast<int>(BE_SQLITE);
  error["error"]["info"] = failure;
  return error;
}

// One answer still to give, with the outcome of the commit it waited for (empty when it held).
using stored_answer = std::function<void(const std::string& failure)>;
using stored_answers = std::vector<stored_answer>;

// The answers of the sets read in this turn of the server loop, which share one commit; held by
// the work posted to wait for it, so that work dropped with its loop takes them along. Touched on
// the server thread only.
thread_local std::weak_ptr<stored_answers> answers_of_this_turn;

void give_all(const stored_answers& answers, const std::string& failure) {
  for (const auto& answer : answers) answer(failure);
}

// Run after the handlers of the turn: one waiter for all its sets starts the drain, and the answers
// come back to the server loop together, in one hand-over.
void wait_for_the_turn_commit(const std::shared_ptr<stored_answers>& answers) {
  answers_of_this_turn.reset();
  const bool waiting = settings_db_when_stored([answers](const std::string& failure) {
    am_post_to_server_loop([answers, failure] { give_all(*answers, failure); });
  });
  if (!waiting) give_all(*answers, {});
}

// The answers of this turn, the first of them posting the wait after the turn.
std::shared_ptr<stored_answers> this_turn() {
  if (auto answers = answers_of_this_turn.lock()) return answers;
  auto answers = std::make_shared<stored_answers>();
  answers_of_this_turn = answers;
  am_post_to_server_loop([answers] { wait_for_the_turn_commit(answers); });
  return answers;
}

}  // namespace

void answer_once_stored(am_response* response, std::string text, stored_answer_log log) {
  this_turn()->push_back([later = am_answer_later(response), text = std::move(text),
                           log = std::move(log)](const std::string& failure) {
    if (failure.empty()) {
      log(text, false);
      later.give([text](am_response* answered) { am_reply_json(answered, text); });
      return;
    }
    const Json::Value error = store_failure(failure);
    log(json_to_string(error), true);
    later.give([error](am_response* answered) { am_reply_error(answered, error); });
  });
}
