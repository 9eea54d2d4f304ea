// The two camera libraries loaded by name: missing from the library search path, or lacking one
// entry (the test builds of lacking_library_test); either way nothing is bound.
#include "vision_fixture.h"

#include <cerrno>
#include <functional>
#include <system_error>
#include <utility>

namespace {

int bound_slots() { return bound_hv1351_slots() + bound_mercurius_slots(); }

using camera_library_test = vision_test;

// The code and the text both come from the loader: the system's number for a file that is not
// there, and the loader's words for it.
TEST_F(camera_library_test, a_library_missing_from_the_search_path_is_not_found) {
  start();
  const std::string missing = std::generic_category().message(ENOENT);
  const std::pair<std::function<void()>, const char*> libraries[] = {{hv::hv_init, "HVDAILT.DLL"},
                                                                     {mer::mer_init, "GxIAPI.DLL"}};
  for (const auto& [init, file] : libraries)
    EXPECT_EQ(raised_by(init), fmt::format("1 {0} is not found! code({1}), message({0}: cannot open shared object "
                                           "file: {2})",
                                           file, ENOENT, missing));
  EXPECT_EQ(bound_slots(), 0);
  // Releasing what was never loaded does nothing, twice.
  api_hv1351_unload();
  api_mercurius_unload();
  api_mercurius_unload();
}

using lacking_library_test = vision_test;

TEST_F(lacking_library_test, a_library_lacking_one_entry_binds_nothing) {
  start();
  EXPECT_EQ(raised_by(hv::hv_init), "1 HVDAILT.DLL lacks the entry points: HVCheckDevice.");
  EXPECT_EQ(raised_by(mer::mer_init), "1 GxIAPI.DLL lacks the entry points: GXGetOptimalPacketSize.");
  EXPECT_EQ(bound_slots(), 0);
  EXPECT_EQ(raised_by([] { api_mercurius.GXInitLib(); }), "1 GXInitLib of GxIAPI.DLL is not bound.");
  EXPECT_EQ(raised_by(mer::probe_cameras), "1 GXUpdateDeviceList of GxIAPI.DLL is not bound.");
}

}  // namespace
