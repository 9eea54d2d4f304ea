/*
 * Counts a slot's running calls under the gate's mutex, so that a disconnection can wait for them.
 * Each call takes a pass; close shuts the gate and sleeps until only the closing thread's own
 * calls are left.
 */
#include "ui/window/zu_frontend.h"

#include "base/locale.h"
#include "base/utils.h"
#include "ui/window/dialog_window.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace {
// The gates whose slot runs on this thread, innermost last: their own thread never waits for them.
thread_local std::vector<const slot_gate*> t_passing;

int passing_here(const slot_gate* gate) {
  return static_cast<int>(std::count(t_passing.begin(), t_passing.end(), gate));
}
}  // namespace

slot_gate::pass::pass(slot_gate& gate) : m_gate(gate) {
  const std::lock_guard lock(gate.m_mutex);
  m_granted = gate.m_open;
  if (!m_granted) return;
  ++gate.m_running;
  t_passing.push_back(&gate);
}

slot_gate::pass::~pass() {
  if (!m_granted) return;
  t_passing.pop_back();
  const std::lock_guard lock(m_gate.m_mutex);
  --m_gate.m_running;
  m_gate.m_left.notify_all();
}

void slot_gate::close() {
  const int mine = passing_here(this);
  std::unique_lock lock(m_mutex);
  m_open = false;
  // A slot that closes its own gate has mine == 1 here; waiting for 0 would block on its own
  // return.
  m_left.wait(lock, [this, mine] { return m_running == mine; });
}

void waiting_connection::disconnect() {
  // signals2 does not wait for calls under way, so a call that has already left the signal may
  // still reach the gate, which then refuses it.
  m_conn.disconnect();
  if (m_gate) m_gate->close();
  m_gate.reset();
}

void log_second_connect() { BOT_LOG(fatal) << "check !m_conn.connected() failed. "; }

void retranslate_controls(dialog_window& dialog, std::initializer_list<control_caption> captions) {
  for (const control_caption& caption : captions) dialog.set_text(caption.id, utf8_to_ansi(translate_str(caption.english)));
}

void refresh_on(waiting_connection& connection, boost::signals2::signal<void()>& signal, dialog_window& dialog) {
  connection.connect(signal, [&dialog] { dialog.PostRefresh(); });
}
