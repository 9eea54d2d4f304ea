// The run's books written through to the session database: what an automatic run keeps in memory
// (the running values, the parts in flight, the current job, project and session, the six period
// counters and the head's travel) goes into the file in one transaction, so that a crash loses no
// more than what happened since the last write and the next run's recovery finds the parts where
// the machine left them. The run's session exit writes them, and so do its steps after each
// hand-over of parts and each start of a site.
//
// Runs on the job thread (the machine's shutdown writes everything by its own steps).
#pragma once

namespace bnw {

// The travel into the running values first, then in one transaction: the project, job and session
// rows, the running values changed since their last write, the parts in memory, and the rows of
// the six period counters, yearly first. Every step runs whatever an earlier one raised, each
// failure is logged, what succeeded is committed, and the first failure is raised at the end.
// The run's session exit: every part in memory is written, changed or not.
void books_persist();
// The books after a hand-over of parts or a site start, written after every part: the same, but
// only the parts whose row as last committed differs from them (parcels_persist_changed), and the
// running values updated in their rows (running_persist_changed_in_place). The file holds
// afterwards what books_persist would leave but the write times (ts) of the parts' rows and the
// rowids of the running rows.
void step_books_persist();

}  // namespace bnw
