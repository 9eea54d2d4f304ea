#include "sites/zu_device.h"

site_profiles_t& site_profiles() {
  static site_profiles_t profiles;
  return profiles;
}
