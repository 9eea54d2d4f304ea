#include "options/marker.h"

#include "base/debug.h"

#include <curl/curl.h>

#include <mutex>

namespace {
std::mutex marker_mutex;
CURL* marker_handle = nullptr;
}  // namespace

void marker_load() { scope_tracer trace("marker_load"); }

void marker_init() {
  scope_tracer trace("marker_init");
  std::lock_guard lock(marker_mutex);
  if (marker_handle) curl_easy_cleanup(marker_handle);
  marker_handle = curl_easy_init();
}

void marker_uninit() {
  std::lock_guard lock(marker_mutex);
  if (!marker_handle) return;
  curl_easy_cleanup(marker_handle);
  marker_handle = nullptr;
}
