// What the teaching pages' operations share: the nozzle z offsets of Auto Height, the clamp of a
// spot's medium with the wait for it to report the state it was switched to, and the head's moves
// over a spot. GUI thread only.
#pragma once

#include "machine/zio.h"
#include "motion/zu_head.h"
#include "sites/zu_clamp.h"
#include "ui/window/prompter.h"

#include <array>
#include <memory>
#include <string>

// The four z offsets of nozzles 0 to 3, separated by single blanks or tabs; BE_GENERIC "abnormal
// position conf" for another count of fields or a field that is not a finite number.
std::array<double, 4> parse_z_offsets(const std::string& text);

// Switches the clamp, then looks every 0.1 s whether it reports that state; after 2 s the error
// box "plc is not responding." and false (the clamp stays switched). A clamp of the PLC may never
// answer, and a window waiting for ever would freeze.
bool switch_clamp_and_wait(CZuClamp& clamp, bool on, prompter& boxes);

// The spot's medium; a fatal record "check pIo failed. " and null when it is gone.
std::shared_ptr<CZio> owner_or_log(const CSlot& spot);
// The clamp of a programmer site, registered under its tag; none for other media.
std::shared_ptr<CZuClamp> clamp_of(const CZio& owner);
// Opens the clamp, when it is not on, without waiting for its report, only for it to settle (no
// pause on the simulated card): a part is put down or taken with the sockets opened.
void open_clamp_unwaited(CZuClamp* clamp);

// The default nozzle's index in a list, as the head's pick and place take it.
nozzle_index_list default_nozzle_list();
// The nozzle over the point, move flag 1; the default nozzle unless another is given.
long nozzle_over(CZuHead& head, const std::shared_ptr<zu_point_t>& point, const axis_ratio_t& ratio = {});
long nozzle_over(CZuHead& head, const std::shared_ptr<zu_point_t>& point, int nozzle, const axis_ratio_t& ratio);
// Where a teaching page brings the head for its spot: the vision on the spot's scenario, the
// nozzles raised, then the camera over the spot, else the default nozzle when it reaches it, fast
// and gently braked.
void go_over_spot(CZuHead& head, const std::shared_ptr<CSlot>& spot);
