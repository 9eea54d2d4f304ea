// The laser-marker link's handle across starts and shutdowns.
#include "options_fixture.h"

#include "options/marker.h"

#include <gtest/gtest.h>

namespace {

TEST_F(options_test, marker_hooks_hold_one_handle_between_start_and_shutdown) {
  marker_load();
  marker_init();
  marker_init();
  marker_uninit();
  marker_uninit();
}

}  // namespace
