// The steps of the run's other sides that the input side calls: the site service, which starts
// programming at a site once a part went in, and the reject placement of a part that failed its
// footprint check or was on a nozzle when the vision failed.
//
// In this build both return without touching the machine. Job thread only.
#pragma once

#include <memory>

class CZuDevice;
class CZuNozzle;

namespace brave {

// The site starts programming when its loaded sockets are ready.
void f_run_if_available(const std::shared_ptr<CZuDevice>& site);
// The nozzle's part into a reject sink.
void f_reject_to_sink(const std::shared_ptr<CZuNozzle>& nozzle);

}  // namespace brave
