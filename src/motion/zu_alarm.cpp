#include "motion/zu_alarm.h"

#include "base/botex.h"
#include "base/debug.h"
#include "base/ios.h"
#include "motion/api_comizoa.h"
#include "options/options.h"
#include "store/config.h"

#include <chrono>
#include <mutex>

namespace {

std::mutex alarm_mutex;

int put_output(std::int32_t channel, bool on) { return api_comizoa._cmmDoPutOne(channel, on ? 1 : 0); }

// Seconds by the option machine_buzz: no, short or long; -1 (at once) for anything else.
int buzz_seconds(std::int32_t buzz) {
  switch (buzz) {
    case 0: return conf_alarm_length_no();
    case 1: return conf_alarm_length_short();
    case 2: return conf_alarm_length_long();
    default: return -1;
  }
}

}  // namespace

int CBotAlarm::Red(bool on) { return put_output(conf_alarm_red_o(), on); }
int CBotAlarm::Yellow(bool on) { return put_output(conf_alarm_yellow_o(), on); }
int CBotAlarm::Green(bool on) { return put_output(conf_alarm_green_o(), on); }

int CBotAlarm::Buzz(bool on) {
  if (!api_comizoa._cmmDoPutOne) return 0;
  return put_output(conf_alarm_buzz_o(), on);
}

CBotAlarm::~CBotAlarm() {
  BOT_LOG(debug) << "~CBotAlarm";
  if (m_buzz_timer) m_buzz_timer->cancel();
}

void CBotAlarm::drop_buzz_timer() {
  if (!m_buzz_timer) return;
  m_buzz_timer->cancel();
  m_buzz_timer.reset();
}

int CBotAlarm::Set(bool red, bool yellow, bool green, bool buzz) {
  const std::lock_guard lock(alarm_mutex);
  drop_buzz_timer();
  Red(red);
  Yellow(yellow);
  Green(green);
  Buzz(buzz);
  if (buzz) {
    const int seconds = buzz_seconds(option_machine_buzz_value());
    auto timer = std::make_shared<boost::asio::steady_timer>(io_service_get(), std::chrono::seconds(seconds));
    m_buzz_timer = timer;
    timer->async_wait([alarm = weak_from_this(), timer](const boost::system::error_code& error) {
      buzz_expired(error, alarm, timer);
    });
  }
  return 0;
}

void CBotAlarm::buzz_expired(const boost::system::error_code& error, const std::weak_ptr<CBotAlarm>& alarm,
                             const buzz_timer& timer) {
  if (error) {
    BOT_LOG(debug) << "canceled?";
    return;
  }
  const std::shared_ptr<CBotAlarm> self = alarm.lock();
  if (!self) return;
  const std::lock_guard lock(alarm_mutex);
  // A timer that had already expired when a new Set cancelled it still arrives here: the buzz it
  // was started for is over, and the new one is not its to end.
  if (self->m_buzz_timer != timer) {
    BOT_LOG(debug) << "canceled?";
    return;
  }
  try {
    self->Buzz(false);
  } catch (const botex& e) {
    BOT_LOG(error) << "buzzer not switched off: " << botex_message(e);
  }
}

int CBotAlarm::Open() {
  Yellow(false);
  Red(false);
  Green(false);
  Buzz(false);
  return 0;
}

int CBotAlarm::Close() {
  const std::lock_guard lock(alarm_mutex);
  BOT_LOG(debug) << "~CBotAlarm::Close";
  Yellow(false);
  Red(false);
  Green(false);
  Buzz(false);
  drop_buzz_timer();
  return 0;
}
