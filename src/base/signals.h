// The program-wide signals of the start-up and runtime foundation: process-wide boost.signals2
// signals that connect parts of the program that do not know each other (the start-up path and
// the main window, the job runner and the window's busy gating, the API and the view switching,
// the remote programmer-configuration fetch and the WebSocket clients).
//
// Raising a signal calls every slot connected at that moment, synchronously on the raising thread,
// in the order of connection. The signals exist from static initialisation to exit; any thread
// may raise or connect. A slot that touches a window only posts it a message.
#pragma once

#include "base/botex.h"

#include <boost/signals2/signal.hpp>

#include <memory>
#include <string>

class CSlot;

// name, signature, raised by
#define ZUBAL_PROGRAM_SIGNALS(X)                                                                           \
  X(sig_machine_init, void())                    /* the start-up handler, on an I/O thread, once a run */ \
  X(sig_init_begin, void())                      /* a handler posted as the start-up hook begins */       \
  X(sig_init_done, void())                       /* a handler posted as the start-up hook ends */         \
  X(sig_probe_home, void())                      /* a handler posted once the initialisation closed */    \
  X(sig_bnw_start, void(const std::string&))     /* the job thread as a job starts, with its name */      \
  X(sig_bnw_busy, void(bool))                    /* the job runner: true as a job starts, false at end */ \
  X(sig_bnw_error, void(const botex&))           /* the job thread when a job ends by an exception */     \
  X(sig_bnw_stop, void(const std::string&))      /* the job thread as a job ends, with the name then */   \
  X(sig_brave_start, void())                     /* the automatic run's first entry hook, job thread */  \
  X(sig_brave_stop, void())                      /* the automatic run's last exit hook, job thread */    \
  X(sig_view_select, void(int))                  /* API actions, with the view index */                   \
  X(sig_view_refresh, void())                    /* the API after a machine reload */                     \
  X(sig_device_conf_begin, void())               /* the programmer-configuration fetch as it starts */    \
  X(sig_device_conf_end, void())                 /* the same fetch once it opened the fetched project */  \
  X(sig_device_contact, void())                  /* raised by nothing; the API server relays it */        \
  X(sig_cali_result, void(std::shared_ptr<CSlot>)) /* the calibration run, once per measured slot */     \
  X(sig_frame_message6, void())                  /* raised by nothing; the main window ignores it */      \
  X(sig_frame_message7, void())                  /* raised by nothing; the main window ignores it */      \
  X(sig_motion_update, void())                   /* the card's interrupt and the simulated moves; any thread */ \
  X(sig_machine_message, void(std::string))      /* media and the run: a message for the run's status line */

#define ZUBAL_DECLARE_SIGNAL(name, signature) extern boost::signals2::signal<signature> name;
ZUBAL_PROGRAM_SIGNALS(ZUBAL_DECLARE_SIGNAL)
#undef ZUBAL_DECLARE_SIGNAL
