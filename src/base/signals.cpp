#include "base/signals.h"

#define ZUBAL_DEFINE_SIGNAL(name, signature) boost::signals2::signal<signature> name;
ZUBAL_PROGRAM_SIGNALS(ZUBAL_DEFINE_SIGNAL)
#undef ZUBAL_DEFINE_SIGNAL
