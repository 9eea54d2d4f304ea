// The tower light (red, yellow and green lamps) and its buzzer, four digital outputs of the motion
// card. The machine aggregate makes the one CBotAlarm and keeps it in the registry (zu_alarm), and
// switches everything off when it opens and closes the machine; the run control lights the lamps of
// each machine state and the API sets them on request. Set switches the buzzer off again by itself
// after the time the option machine_buzz chooses (alarm_length_no, _short, _long seconds).
//
// Set and Close come from the run-control threads, the API server and the aggregate's start-up and
// shutdown; the buzzer's timer runs on an I/O-service worker. One program-wide mutex makes Set,
// Close and the timer's end of the buzz atomic to each other. The object is always owned by a
// shared pointer: the timer refers to it weakly, so a pending buzz never keeps it.
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <memory>

class CBotAlarm : public std::enable_shared_from_this<CBotAlarm> {
public:
  CBotAlarm() = default;
  CBotAlarm(const CBotAlarm&) = delete;
  CBotAlarm& operator=(const CBotAlarm&) = delete;

  // Each writes its output (alarm_red_o, ..., read on every call) and returns the card's result,
  // which nobody checks. Buzz does nothing while the card is not bound; the lamps raise the
  // unbound error then.
  virtual int Red(bool on);
  virtual int Yellow(bool on);
  virtual int Green(bool on);
  virtual int Buzz(bool on);
  // Logs "~CBotAlarm"; a running buzz timer is cancelled, the buzzer stays as it is.
  virtual ~CBotAlarm();

  // Cuts a running buzz short, writes red, yellow, green and buzz in this order and, with buzz on,
  // starts the buzzer's timer (a stored machine_buzz out of range raises "bad arguments." after the
  // writes, and no timer runs); 0.
  int Set(bool red, bool yellow, bool green, bool buzz);
  // Everything off (yellow, red, green, buzz), without lock or timer; 0.
  int Open();
  // Everything off and the buzz timer dropped, under the lock; 0.
  int Close();

private:
  using buzz_timer = std::shared_ptr<boost::asio::steady_timer>;
  // The timer's handler: ends the buzz it was started for, and only that one.
  static void buzz_expired(const boost::system::error_code& error, const std::weak_ptr<CBotAlarm>& alarm,
                           const buzz_timer& timer);
  void drop_buzz_timer();

  buzz_timer m_buzz_timer;
};
