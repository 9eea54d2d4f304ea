// The warm-up check of the automatic run: after the machine has stood idle longer than the option
// automatic_warm_up, the run exercises the cylinder and the vacuum of every empty nozzle over the
// fixed camera before it feeds parts, and warns about a nozzle whose air-pressure sensor reports a
// part although the nozzle holds none. The idle rule itself is the run's.
//
// Runs on the job thread; the head and the nozzles take their own locks.
#pragma once

// Footprint scenario (fixed camera and its light), then per empty nozzle in list order: over the
// fixed camera, vacuum on and down, vacuum read, blow-off and up, valves shut; the vision muted at
// the end. The waits are skipped on the simulated card, and there the sensor, which draws at random,
// gives no warning. A failing move or nozzle raises its botex at once: the remaining nozzles are
// left and the vision stays in the footprint scenario. BE_GENERIC "no vision object." or "no head."
// on a machine without them.
void bnw_validator_run();
