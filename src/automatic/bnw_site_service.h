// The two decisions a swing takes about the programmer sites: whether a Ready or Done site starts
// programming now (f_run_if_available, with its test device_served_p), and whether the swing keeps
// feeding the sites and leaves the output phase out (f_keep_feeding_p). Every reason to act and
// every decision not to is logged at debug level, with the site's tag before it: they are the
// trace of why a site was or was not started.
//
// Runs on the job thread, from the swing and from the placing into sockets; the run-control word
// is read anew at every test.
#pragma once

#include <cstdint>
#include <memory>

class CManualTray;
class CZuDevice;

namespace brave {

// Starts the site's programming when its sockets are served or a reason in the table of reasons
// says so; a Running site is left alone, a Bad one ends the run with BE_DEVICE {"device": tag,
// "info": description}.
void f_run_if_available(const std::shared_ptr<CZuDevice>& site);
// Every socket served: it holds a part not programmed yet, or it is empty and no part is to come
// (the site or the socket is not in use, or the run is cleaning up).
bool device_served_p(const std::shared_ptr<CZuDevice>& site);
// False, with its reason logged, when this swing unloads the sites; true when it keeps feeding.
bool f_keep_feeding_p();

// How many sites f_run_if_available has started since the program began.
std::uint64_t f_sites_started();

// The main tray; BE_GENERIC "This is a logic error: tray == 0;" when the machine has none.
std::shared_ptr<CManualTray> f_main_tray();

}  // namespace brave
