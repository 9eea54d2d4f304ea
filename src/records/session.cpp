#include "records/session.h"

boost::signals2::signal<void()> sig_session_changed;

template <>
const record_kind_facts& record_kind<session_info_t>::facts() {
  static const record_kind_facts session = record_kind_facts_of("session", session_statements(), sig_session_changed, false);
  return session;
}
