// The JSON views of the options: the all-options view that the option page reads and posts back,
// and the view of the options a caller names. The JSON API's /options routes answer with them.
//
// Called from any thread (the API server thread in practice) through the option accessors, so the
// options' contract holds: no lock around the store, failures of the text getters and setters
// travel out unchanged (the first failing option ends the walk), sig_options_update runs its slots
// on the caller's thread.
#pragma once

#include <json/value.h>

// {"machine_info", "correction_site_mounted": false, every option of the views as its text}.
Json::Value options_to_json();
// Applies the members the body names through the text setters, in the view's order; then raises
// sig_options_update with ["automatic_vision", "automatic_device"]. Stops at the first failure.
void options_from_json(const Json::Value& body);
// "machine_info" and the requested options of the views; raises the same signal at the end.
Json::Value options_with_to_json(const Json::Value& names);
