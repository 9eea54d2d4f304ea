#include "run/bnw_books.h"

#include "base/botex.h"
#include "base/sqlite_utils.h"
#include "machine/Parcel.h"
#include "motion/mileage.h"
#include "records/bnw_counter.h"
#include "records/job.h"
#include "records/project.h"
#include "records/session.h"
#include "store/db_s.h"
#include "store/running.h"

namespace bnw {

namespace {

// The parts and the running values each as the caller writes them.
void persist(void (*parcels)(), void (*running)()) {
  ordered_steps steps;
  // The job thread saves the travel only after its job; without this it would reach the table one
  // run late.
  steps.run("the travel", mileage::mileage_save);
  steps.run("the books", [&steps, parcels, running] {
    sqlite3* db = db_s_handle();
    sqlite_transaction transaction(db);
    steps.run("the project row", project_sync);
    steps.run("the job row", job_sync);
    steps.run("the session row", session_sync);
    steps.run("the running values", running);
    steps.run("the parcels", parcels);
    for (bnw_counter* counter : period_counters()) steps.run("a period counter", [counter] { counter->save(); });
    transaction.commit();
  });
  steps.finish();
}

}  // namespace

void books_persist() { persist(parcels_persist, running_persist_changed); }

void step_books_persist() { persist(parcels_persist_changed, running_persist_changed_in_place); }

}  // namespace bnw
