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

// The whole form is the session exit's; the step books write in place what changed.
void persist(row_write form) {
  const bool whole = form == row_write::whole;
  ordered_steps steps;
  // The job thread saves the travel only after its job; without this it would reach the table one
  // run late.
  steps.run("the travel", mileage::mileage_save);
  steps.run("the books", [&steps, whole] {
    sqlite3* db = db_s_handle();
    sqlite_transaction transaction(db);
    steps.run("the project row", whole ? project_sync : project_sync_in_place);
    steps.run("the job row", whole ? job_sync : job_sync_in_place);
    steps.run("the session row", whole ? session_sync : session_sync_in_place);
    steps.run("the running values", whole ? running_persist_changed : running_persist_changed_in_place);
    steps.run("the parcels", whole ? parcels_persist : parcels_persist_changed);
    for (bnw_counter* counter : period_counters())
      steps.run("a period counter", [counter, whole] { whole ? counter->save() : counter->save_in_place(); });
    transaction.commit();
  });
  steps.finish();
}

}  // namespace

void books_persist() { persist(row_write::whole); }

void step_books_persist() { persist(row_write::in_place); }

}  // namespace bnw
