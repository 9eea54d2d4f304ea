// How a dialog observes a machine object: the adaptor family (CFrontEnd, CConstFrontEnd,
// CFrontEnd_pure, CListener), the caption mix-in CDlgPs and the connection that follows a
// program-wide signal with PostRefresh. The observed object's signal runs on whatever thread
// changed the object; the dialog's OnSignal only posts a panel message (wm_user + n) to its own
// window (dialog_window::PostMessage), and the window re-reads the object on the GUI thread.
//
// A dialog closes its connections in OnDestroy, which its destructor reaches first through
// DestroyWindow: a disconnection waits for a slot running at that moment on another thread, so
// no observer runs inside a dialog that is going. The destructors disconnect once more.
//
// Connect and disconnect on the GUI thread; the slots on any thread.
#pragma once

#include "base/debug.h"
#include "machine/backend.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>

// Admits a slot's calls until it is closed; close waits for the calls that are running, except
// one running on the closing thread itself (a slot that closes its own gate).
class slot_gate {
public:
  // One call of the slot; it runs only when the pass was granted.
  class pass {
  public:
    explicit pass(slot_gate& gate);
    ~pass();
    pass(const pass&) = delete;
    pass& operator=(const pass&) = delete;
    explicit operator bool() const { return m_granted; }

  private:
    slot_gate& m_gate;
    bool m_granted;
  };

  void close();

private:
  std::mutex m_mutex;
  std::condition_variable m_left;
  bool m_open = true;  // m_mutex
  int m_running = 0;   // m_mutex
};

// A scoped connection whose disconnection waits for the slot's running calls.
class waiting_connection {
public:
  waiting_connection() = default;
  ~waiting_connection() { disconnect(); }
  waiting_connection(const waiting_connection&) = delete;
  waiting_connection& operator=(const waiting_connection&) = delete;

  // Connects at the end of the signal's slots; a connection held before is closed first.
  template <typename... A, typename F>
  void connect(boost::signals2::signal<void(A...)>& signal, F slot) {
    disconnect();
    auto gate = std::make_shared<slot_gate>();
    m_conn = signal.connect([gate, slot = std::move(slot)](A... arguments) {
      const slot_gate::pass pass(*gate);
      if (pass) slot(arguments...);
    });
    m_gate = std::move(gate);
  }
  bool connected() const { return m_conn.connected(); }
  // After it no call of the slot runs, and none starts.
  void disconnect();

private:
  boost::signals2::connection m_conn;
  std::shared_ptr<slot_gate> m_gate;
};

// Writes the fatal record of a second connect.
void log_second_connect();

template <typename T, typename SIG>
class CFrontEnd {
public:
  using record = sig_s<SIG>;
  explicit CFrontEnd(std::weak_ptr<T> object) : m_object(std::move(object)) {}
  virtual ~CFrontEnd() { m_conn.disconnect(); }
  CFrontEnd(const CFrontEnd&) = delete;
  CFrontEnd& operator=(const CFrontEnd&) = delete;

  // Connects the slot (the dialogs bind their OnSignal) to the object's signal; nothing when the
  // object is gone. A second connect is a fault of the dialog: logged, and the new one stands.
  void Connect(std::function<void(record)> slot) {
    if (m_conn.connected()) {
      log_second_connect();
      m_conn.disconnect();
    }
    if (const std::shared_ptr<T> object = m_object.lock()) {
      m_conn.connect(static_cast<CBackEnd<SIG>&>(*object).sig, std::move(slot));
    }
  }
  void Disconnect() { m_conn.disconnect(); }
  bool Connected() const { return m_conn.connected(); }

  // On the raising thread: decides the panel message and posts it, nothing else.
  virtual void OnSignal(record notification) = 0;

protected:
  std::shared_ptr<T> Object() const { return m_object.lock(); }
  std::weak_ptr<T> m_object;

private:
  waiting_connection m_conn;
};

// As CFrontEnd, with a connect that checks nothing and logs nothing.
template <typename T, typename SIG>
class CConstFrontEnd {
public:
  using record = sig_s<SIG>;
  explicit CConstFrontEnd(std::weak_ptr<T> object) : m_object(std::move(object)) {}
  virtual ~CConstFrontEnd() { m_conn.disconnect(); }
  CConstFrontEnd(const CConstFrontEnd&) = delete;
  CConstFrontEnd& operator=(const CConstFrontEnd&) = delete;

  void Connect(std::function<void(record)> slot) {
    if (const std::shared_ptr<T> object = m_object.lock()) {
      m_conn.connect(static_cast<CBackEnd<SIG>&>(*object).sig, std::move(slot));
    }
  }
  void Disconnect() { m_conn.disconnect(); }

  virtual void OnSignal(record notification) = 0;

protected:
  std::shared_ptr<T> Object() const { return m_object.lock(); }
  std::weak_ptr<T> m_object;

private:
  waiting_connection m_conn;
};

// Reaches the object without observing it.
template <typename T>
class CFrontEnd_pure {
public:
  explicit CFrontEnd_pure(std::weak_ptr<T> object) : m_object(std::move(object)) {}
  virtual ~CFrontEnd_pure() = default;

protected:
  std::shared_ptr<T> Object() const { return m_object.lock(); }
  std::weak_ptr<T> m_object;
};

// A second observer (of the head) whose slot the owning dialog gives: the pages bind it to the
// OnSignal of their own CFrontEnd, so that both objects' notifications meet in one handler.
template <typename T, typename SIG>
class CListener {
public:
  explicit CListener(std::weak_ptr<T> object) : m_listened(std::move(object)) {}
  virtual ~CListener() { m_listening.disconnect(); }
  CListener(const CListener&) = delete;
  CListener& operator=(const CListener&) = delete;

  void Connect(std::function<void(sig_s<SIG>)> slot) {
    if (const std::shared_ptr<T> object = m_listened.lock()) {
      m_listening.connect(static_cast<CBackEnd<SIG>&>(*object).sig, std::move(slot));
    }
  }
  void Disconnect() { m_listening.disconnect(); }

protected:
  std::weak_ptr<T> m_listened;

private:
  waiting_connection m_listening;
};

// The captions of a dialog's fixed-text controls, translated once in its OnInitDialog.
class CDlgPs {
public:
  virtual ~CDlgPs() = default;
  virtual void Retranslate() = 0;
};

// The English caption of a control, as a dialog lists its captions for Retranslate.
struct control_caption {
  int id;
  const char* english;
};

class dialog_window;
// Sets each control's text to the operator's language (the English text without a catalogue).
void retranslate_controls(dialog_window& dialog, std::initializer_list<control_caption> captions);

// Follows a program-wide signal without arguments with the dialog's PostRefresh: one refresh
// posted per raise.
void refresh_on(waiting_connection& connection, boost::signals2::signal<void()>& signal, dialog_window& dialog);
