#include "run/bnw.h"

namespace bnw {
void bnw_setup() {}
void bnw_release() {}
void alarm_status_ready() {}
}  // namespace bnw
