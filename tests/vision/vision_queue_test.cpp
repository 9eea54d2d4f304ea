/*
 * Pushes camera jobs through a worker queue to a scripted HTTP service, then checks the request
 * that went out, the answer the job ends with and the row written to the database. The usual path
 * is start_pipeline, a scripted answer, push_job and finished, which waits and hands back the job
 * to compare. An answer given with script or script_result is used up by one request, in the order
 * given, while one given with answer serves every request, so answers must be set before the jobs
 * that use them. The last group leaves the queue out and opens cv8.db directly, healthy or
 * damaged.
 */
#include "pipeline_fixture.h"

#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "sqlite_faults.h"
#include "vision/cv_ng.h"

#include <boost/thread/thread.hpp>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <locale>
#include <thread>
#include <vector>

namespace {

using vision_queue_test = pipeline_test;

TEST(vision_request_url, the_module_is_joined_as_a_path_element) {
  struct row {
    const char* base;
    const char* module;
    const char* url;
  };
  // The joining puts one slash between base and module whether or not the module brings its own,
  // and turns backslashes into slashes. The base is taken as it stands: its double slash in the
  // second row survives. An empty module adds nothing, not even a trailing slash.
  const row rows[] = {
      {"http://h:9001/scenarios", "socket_cell", "http://h:9001/scenarios/socket_cell"},
      {"http://h:9001//scenarios", "identity", "http://h:9001//scenarios/identity"},
      {"http://h:9001/scenarios", "", "http://h:9001/scenarios"},
      {"http://h:9001/scenarios", "/footprint", "http://h:9001/scenarios/footprint"},
      {"http://h:9001/scenarios", "a\\b", "http://h:9001/scenarios/a/b"},
      {"http://h:9001/scenarios", "\\c", "http://h:9001/scenarios/c"},
  };
  for (const auto& r : rows) EXPECT_EQ(cv_request_url(r.base, r.module), r.url) << r.module;
}

TEST(vision_queue, threads_zero_is_one_worker_per_processor) {
  // These queues are never started, so the thread count has to be settled by the constructor.
  EXPECT_EQ(CProcQueue(0, 100).threads(), boost::thread::hardware_concurrency());
  EXPECT_EQ(CProcQueue(1, 100).threads(), 1u);
}

TEST_F(vision_queue_test, a_job_is_sent_as_its_three_parts_and_gets_the_answer) {
  start_pipeline();
  // The arguments are r, x, y, a and q. Each number is a sum of powers of two, so it survives the
  // trip through JSON text unchanged and can be compared exactly below.
  service.script_result(true, 1.5, -2.25, 0.5, 0.125);
  const vision_job done = finished(push_job(7));

  const Json::Value jobs = service.jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["path"].asString(), "/scenarios/socket_cell");
  const Json::Value& parts = jobs[0]["parts"];
  // Stops the test here on a wrong count, because the loop and the checks after it index three
  // parts.
  ASSERT_EQ(parts.size(), 3u);
  const char* const expected[][3] = {
      {"unique", "", "text/plain"}, {"capture", "capture.jpg", "image/jpeg"}, {"template", "template.jpg", "image/jpeg"}};
  for (Json::ArrayIndex i = 0; i < 3; ++i) {
    EXPECT_EQ(parts[i]["name"].asString(), expected[i][0]);
    EXPECT_EQ(parts[i]["filename"].asString(), expected[i][1]);
    EXPECT_EQ(parts[i]["content_type"].asString(), expected[i][2]);
  }
  EXPECT_EQ(parts[0]["text"].asString(), "7");
  // The encoded size depends on the JPEG library, so this only shows that a picture was really
  // sent.
  EXPECT_GT(parts[1]["size"].asUInt(), 100u);

  EXPECT_TRUE(done.processed);
  EXPECT_EQ(done.error, VJ_OK);
  EXPECT_EQ(done.error_string, "");
  EXPECT_EQ(std::make_tuple(done.x, done.y, done.a, done.r, done.q), std::make_tuple(1.5, -2.25, 0.5, true, 0.125));
}

// A locale that groups digits must not reach the service's id.
struct grouping : std::numpunct<char> {
  char do_thousands_sep() const override { return '.'; }
  // The byte value 3 means groups of three digits: a stream using this locale would print 1234567
  // as 1.234.567.
  std::string do_grouping() const override { return "\3"; }
};

TEST_F(vision_queue_test, the_unique_text_is_the_plain_id_whatever_the_locale) {
  start_pipeline();
  // The new locale owns the facet and deletes it with its last copy. The change is process-wide,
  // so it reaches the worker threads, whose newly made streams take the global locale.
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new grouping));
  service.script_result(true, 0, 0, 0, 0);
  const vision_job_p grouped = push_job(1234567);
  service.script_result(true, 0, 0, 0, 0);
  const vision_job_p negative = push_job(-1);
  // Both jobs must end before the old locale returns, or the text of one could be built after the
  // switch and prove nothing. The checks come after the restoring, so an ASSERT that leaves the
  // test cannot leak the locale into later tests.
  finished(grouped);
  finished(negative);
  std::locale::global(before);
  const Json::Value jobs = service.jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0]["parts"][0]["text"].asString(), "1234567");
  EXPECT_EQ(jobs[1]["parts"][0]["text"].asString(), "-1");
}

TEST_F(vision_queue_test, failed_answers_end_the_job_with_error_one_and_the_text) {
  start_pipeline("");
  struct row {
    const char* answer;
    const char* text_begins;
  };
  // One row for each way to fail: an HTTP error status, reported by libcurl as code 22; a success
  // status other than the expected one; a body that is not JSON; JSON that is an array; and an
  // object whose result is a string instead of a boolean.
  const row rows[] = {
      {"status=404", "Found a computer vision error with message:\nCV ERROR: code: {22}, "},
      {"status=204", "Found a network error with message:\n\nCV Server responsed with error message: "},
      {"body=oops", "bad json: oops"},
      {"body=%5B1%5D", "Found a computer vision error with message:\nthe vision service's answer is not a JSON object"},
      {"body=%7B%22result%22%3A%22yes%22%7D", ""},
  };
  for (const auto& r : rows) {
    service.script(r.answer);
    const vision_job done = finished(push_job(3));
    EXPECT_TRUE(done.processed);
    EXPECT_EQ(done.error, 1) << r.answer;
    // rfind with position 0 can match only at the start, so this is a "begins with" test. The last
    // row's empty prefix matches any text, which is why the next line also asks for a non-empty
    // one.
    EXPECT_EQ(done.error_string.rfind(r.text_begins, 0), 0u) << r.answer << ": " << done.error_string;
    EXPECT_FALSE(done.error_string.empty()) << r.answer;
    EXPECT_EQ(std::make_tuple(done.x, done.y, done.a, done.r, done.q), std::make_tuple(0.0, 0.0, 0.0, false, 0.0));
  }
  // Only the 204 got through the transfer: its code is the library's, not the status.
  EXPECT_EQ(log_count("CURLcode: 0"), 1u);
  EXPECT_EQ(log_count("failed to curl_easy_perform [0]/" + service.uri() + "/scenarios/socket_cell"), 1u);
  // The worker goes on serving after every one of them.
  service.script_result(true, 4, 5, 6, 0.5);
  const vision_job next = finished(push_job(4));
  EXPECT_EQ(next.error, VJ_OK);
  EXPECT_EQ(next.x, 4);
}

TEST_F(vision_queue_test, missing_members_read_as_zero) {
  start_pipeline();
  // The answer holds only result and angle. An absent member counts as zero and the job still
  // succeeds, unlike a result of the wrong type, which fails it.
  service.script("body=%7B%22result%22%3Atrue%2C%22angle%22%3A2%7D");
  const vision_job done = finished(push_job(5));
  EXPECT_EQ(done.error, VJ_OK);
  EXPECT_EQ(std::make_tuple(done.x, done.y, done.a, done.r, done.q), std::make_tuple(0.0, 0.0, 2.0, true, 0.0));
}

TEST_F(vision_queue_test, an_answer_body_of_one_mebibyte_is_read_and_a_longer_one_fails_the_request) {
  start_pipeline();
  // A sound answer padded with blanks to the size.
  const std::string padded = "body=%7B%22result%22%3Atrue%2C%22quality%22%3A0.25%7D&fill=";
  struct row {
    std::string script;
    std::int32_t error;
    double q;
    const char* text;
  };
  // The limit is inclusive: cv_body_limit bytes pass and one more fails with 23, libcurl's write
  // error, raised when the receiving callback does not accept the data. The last row sets no body
  // of its own, so size alone is enough to fail.
  const row rows[] = {
      {padded + std::to_string(cv_body_limit), VJ_OK, 0.25, ""},
      {padded + std::to_string(cv_body_limit + 1), 1, 0, "CV ERROR: code: {23}, "},
      {"fill=" + std::to_string(cv_body_limit + 1), 1, 0, "CV ERROR: code: {23}, "},
  };
  for (const auto& r : rows) {
    service.script(r.script);
    const vision_job done = finished(push_job(6));
    EXPECT_EQ(done.error, r.error) << r.script;
    EXPECT_EQ(done.q, r.q) << r.script;
    // Searching for an empty text succeeds at once, so for the first row the error and q checks
    // carry the weight.
    EXPECT_NE(done.error_string.find(r.text), std::string::npos) << r.script << ": " << done.error_string;
  }
}

TEST_F(vision_queue_test, redirects_are_followed_only_to_http_or_https) {
  start_pipeline();
  std::string ftp = service.uri();
  // Swaps the four letters of http for ftp and keeps host and port, so only the scheme differs
  // from the row that works.
  ftp.replace(0, 4, "ftp");
  struct row {
    std::string location;
    const char* text;   // of the job's error, empty for a job answered after the redirect
    std::string path;   // of the last request the service received
  };
  // Code 1 is libcurl's unsupported protocol. A refused redirect sends no second request, so the
  // last path the service saw is still that of the original one.
  const row rows[] = {
      {service.uri() + "/scenarios/moved", "", "/scenarios/moved"},
      {ftp + "/scenarios/moved", "CV ERROR: code: {1}, ", "/scenarios/socket_cell"},
      {"file:///etc/hostname", "CV ERROR: code: {1}, ", "/scenarios/socket_cell"},
  };
  for (const auto& r : rows) {
    // Status 307 makes the client repeat the same method and body at the new address, so the job
    // arrives whole at the second path.
    service.script("status=307&location=" + r.location);
    service.script_result(true, 2, 3, 0, 0.5);
    const vision_job done = finished(push_job(10));
    EXPECT_EQ(done.error, r.text[0] ? 1 : VJ_OK) << r.location;
    EXPECT_NE(done.error_string.find(r.text), std::string::npos) << r.location << ": " << done.error_string;
    EXPECT_EQ(done.x, r.text[0] ? 0 : 2) << r.location;
    // The list grows over all rows and its last entry belongs to this one. It must be read before
    // job 11 is pushed, which would add an entry of its own.
    const Json::Value jobs = service.jobs();
    EXPECT_EQ(jobs[jobs.size() - 1]["path"].asString(), r.path) << r.location;
    // A refused redirect leaves the scripted answer to the next job.
    if (r.text[0]) finished(push_job(11));
  }
}

// A service that redirects every job to itself: the fourth redirect fails the job at once, long
// before the six seconds are up.
TEST_F(vision_queue_test, a_fourth_redirect_fails_the_job) {
  start_pipeline();
  // A standing answer, so each followed redirect meets another one. One job and three redirects
  // make four requests; the next is refused with 47, libcurl's code for too many redirects, before
  // it is sent.
  service.answer("status=307&location=" + service.uri() + "/scenarios/again");
  const vision_job done = finished(push_job(12));
  EXPECT_EQ(done.error, 1);
  EXPECT_NE(done.error_string.find("CV ERROR: code: {47}, "), std::string::npos) << done.error_string;
  EXPECT_EQ(service.jobs().size(), 4u) << "the job and three redirects";
}

TEST_F(vision_queue_test, a_service_slower_than_six_seconds_times_out_and_the_next_job_starts_afresh) {
  start_pipeline();
  // Seven seconds of delay against a limit of six gives libcurl's timeout, code 28. Job 9 may
  // reach the service while it is still sitting out the rest of that delay.
  service.script("delay_ms=7000&body=%7B%7D");
  service.script_result(true, 1, 1, 1, 0.5);
  const vision_job slow = finished(push_job(8));
  EXPECT_EQ(slow.error, 1);
  EXPECT_NE(slow.error_string.find("CV ERROR: code: {28}, "), std::string::npos) << slow.error_string;
  const vision_job next = finished(push_job(9));
  EXPECT_EQ(next.error, VJ_OK);
}

TEST_F(vision_queue_test, the_101st_waiting_job_is_dropped_and_stop_processes_the_queued_ones) {
  // The workers are held back here. Were they running, they would take jobs out during the pushing
  // and the queue might never fill up.
  start_pipeline("", false);
  service.answer("body=%7B%22result%22%3Atrue%7D");
  std::vector<vision_job_p> jobs;
  // Ids 0 to 99 fill the 100 places and id 100 finds none left.
  for (int id = 0; id <= 100; ++id) jobs.push_back(push_job(id));
  queue->start_threads();
  // Nothing waits for the single jobs, so the checks hold only if stop returns after the workers
  // have emptied the queue.
  queue->stop();
  for (int id = 0; id < 100; ++id) EXPECT_TRUE(queue->answer_of(jobs[id]).processed) << id;
  const vision_job dropped = queue->answer_of(jobs[100]);
  EXPECT_FALSE(dropped.processed);
  // A dropped job differs from a failed one: it has error 1 but is not marked processed and has no
  // text. It never reaches the service, hence 100 requests.
  EXPECT_EQ(dropped.error, 1);
  EXPECT_EQ(dropped.error_string, "");
  EXPECT_EQ(service.jobs().size(), 100u);
}

// As at the program's exit after a stop that never reached the queue: letting go of a running
// queue ends its idle workers instead of waiting for them.
TEST(vision_queue, a_running_queue_let_go_of_without_a_stop_ends_its_workers) {
  // Two workers and no jobs, so both are idle when the queue is destroyed.
  auto queue = std::make_unique<CProcQueue>(2, 100);
  queue->start_threads();
  auto released = std::async(std::launch::async, [&queue] { queue.reset(); });
  ASSERT_EQ(released.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the release waits for its workers";
}

TEST_F(vision_queue_test, two_threads_waiting_on_two_jobs_both_return) {
  start_pipeline("", false);
  service.answer("body=%7B%22result%22%3Atrue%7D");
  const vision_job_p first = push_job(1);
  const vision_job_p second = push_job(2);
  // Each thread writes its own element and the main thread reads them after the joins, so no lock
  // is needed.
  bool returned[2] = {false, false};
  // The waits are set up in the reverse order of the jobs and before any worker runs. A wake-up
  // for one job may reach the waiter of the other, and neither may miss its own because of that.
  std::thread waiters[] = {
      std::thread([&] { returned[1] = queue->wait_processed(second, std::chrono::seconds(10)); }),
      std::thread([&] { returned[0] = queue->wait_processed(first, std::chrono::seconds(10)); }),
  };
  queue->start_threads();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_TRUE(returned[0]);
  EXPECT_TRUE(returned[1]);
}

// ---- recording ------------------------------------------------------------------------------------

TEST_F(vision_queue_test, all_stripped_records_every_job_without_pictures) {
  start_pipeline("all_stripped");
  service.script_result(true, 1, 2, 3, 0.05);
  finished(push_job(7));
  service.script("status=404");
  finished(push_job(8, "identity", {0.06, 0.05}));
  const sqlite_rows rows =
      raw2("id, typeof(id), name, module, tag, img IS NULL, templ IS NULL, error, error_string, x, y, a, q, r, scale");
  // In each row, index 7 is error, 8 error_string, 13 r and 14 scale. The id is stored as text,
  // and a job without error has NULL, not an empty text, as its error_string.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"7", "text", "socket_cell", "socket_cell", "S1", "1", "1", "0", "NULL",
                                               "1.0", "2.0", "3.0", "0.05", "1", "0.025, 0.025"}));
  EXPECT_EQ(rows[1][0], "8");
  EXPECT_EQ(rows[1][7], "1");
  EXPECT_EQ(rows[1][8].rfind("Found a computer vision error", 0), 0u);
  EXPECT_EQ(rows[1][13], "0");
  EXPECT_EQ(rows[1][14], "0.06, 0.05");
}

TEST_F(vision_queue_test, cv_save_decides_which_jobs_are_recorded_and_with_what) {
  struct answer {
    bool r;
    double x, y, a, q;
  };
  // Sits exactly on the limits: x 20, y -20 and q 0.1 are not yet of interest. The next two step
  // just over one limit each, with x 20.001 and q 0.1001, and the last is of interest because r is
  // false.
  const answer plain{true, 20, -20, 3, 0.1};
  const answer far{true, 20.001, 0, 0, 0};
  const answer poor{true, 0, 0, 0, 0.1001};
  const answer missed{false, 0, 0, 0, 0};
  struct row {
    const char* cv_save;
    std::vector<answer> answers;
    std::vector<std::string> recorded;  // per recorded row: its id and whether it has pictures
  };
  // Ids are positions in the answers list, so under "interest" the plain answer, id 0, is the one
  // left out. "stripped" alone records nothing; it only has an effect behind "all" or "interest".
  const std::vector<row> rows = {
      {"all", {plain}, {"0 pictures"}},
      {"allow", {plain}, {"0 pictures"}},
      {"all_stripped", {plain}, {"0 stripped"}},
      {"interest", {plain, far, poor, missed}, {"1 pictures", "2 pictures", "3 pictures"}},
      {"interest_stripped", {plain, far}, {"1 stripped"}},
      {"stripped", {missed}, {}},
      {"", {missed}, {}},
  };
  bool first = true;
  for (const auto& r : rows) {
    // Only the first row starts the pipeline. The others reconfigure it while it runs, so a
    // changed cv_save has to take effect without a restart.
    if (first) start_pipeline(r.cv_save);
    else configure(pipeline_yaml(r.cv_save));
    first = false;
    // Removes the rows of the previous setting, since ids start from 0 again for each one.
    sqlite_exec(db_cv_handle(), "DELETE FROM raw2;");
    for (std::size_t i = 0; i < r.answers.size(); ++i) {
      const answer& a = r.answers[i];
      service.script_result(a.r, a.x, a.y, a.a, a.q);
      finished(push_job(static_cast<std::int64_t>(i)));
    }
    std::vector<std::string> recorded;
    for (const auto& found : raw2("id, img IS NULL AND templ IS NULL"))
      recorded.push_back(found[0] + (found[1] == "1" ? " stripped" : " pictures"));
    EXPECT_EQ(recorded, r.recorded) << "cv_save " << r.cv_save;
  }
}

TEST_F(vision_queue_test, a_record_that_cannot_be_written_keeps_the_answer) {
  start_pipeline("all");
  {
    // Holds the database's write lock until the end of this block, so the worker cannot insert its
    // row. The lock must be gone before job 8, which has to be recorded.
    write_lock_holder other_writer(path_work() / "cv8.db");
    ASSERT_TRUE(other_writer.holds());
    service.script_result(true, 1.5, -2, 0.5, 0.25);
    const vision_job done = finished(push_job(7));
    EXPECT_EQ(done.error, VJ_OK);
    EXPECT_EQ(done.error_string, "");
    EXPECT_EQ(std::make_tuple(done.x, done.y, done.a, done.r, done.q), std::make_tuple(1.5, -2.0, 0.5, true, 0.25));
    EXPECT_EQ(log_count("vision job 7 is not recorded: "), 1u);
  }
  service.script_result(true, 3, 4, 0, 0);
  EXPECT_EQ(finished(push_job(8)).x, 3);
  // Only job 8 is there: the row lost for job 7 is not written later, once the lock is free.
  EXPECT_EQ(raw2("id, error"), (sqlite_rows{{"8", "0"}}));
}

// ---- cv8.db ----------------------------------------------------------------------------------------

class vision_db_test : public temp_env_test {
protected:
  void SetUp() override {
    temp_env_test::SetUp();
    select_model("tx50a");
  }
  void TearDown() override {
    // The connection is closed before the base class takes its environment down, the reverse of
    // the order in SetUp.
    db_cv_close();
    temp_env_test::TearDown();
  }
  static void write_text(const boost::filesystem::path& file, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // database code opens it. Binary mode keeps the bytes as given.
    std::ofstream(file.string(), std::ios::binary) << text;
  }
  static std::string init_failure() { return raised_by([] { db_cv_init(); }); }
  boost::filesystem::path backups() const { return path_work() / "backups" / utc_date_string(); }
};

TEST_F(vision_db_test, a_first_start_makes_both_tables_and_a_second_keeps_the_rows) {
  db_cv_init();
  db_cv_row row;
  row.id = 7;
  row.error = 0;
  db_cv_insert(row, {1, 2, 3}, {4});
  // Closing in between makes the second init open the file from disk, as a new start of the
  // program would.
  db_cv_close();
  db_cv_init();
  EXPECT_EQ(sqlite_query(db_cv_handle(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;"),
            (sqlite_rows{{"property"}, {"raw2"}}));
  EXPECT_EQ(sqlite_query(db_cv_handle(), "SELECT id, length(img), length(templ), error_string FROM raw2;"),
            (sqlite_rows{{"7", "3", "1", "NULL"}}));
}

TEST_F(vision_db_test, an_error_row_keeps_its_text_even_when_empty) {
  db_cv_init();
  db_cv_row row;
  row.error = 1;
  db_cv_insert_stripped(row);
  row.error_string = "lost";
  db_cv_insert_stripped(row);
  // quote() tells an empty text, shown as '', from NULL. With error 1 the text is stored even when
  // empty, whereas a row with error 0 gets NULL.
  EXPECT_EQ(sqlite_query(db_cv_handle(), "SELECT quote(error_string) FROM raw2 ORDER BY rowid;"),
            (sqlite_rows{{"''"}, {"'lost'"}}));
}

TEST_F(vision_db_test, a_damaged_file_goes_to_the_backups_and_the_lowest_copy_takes_its_place) {
  boost::filesystem::create_directories(path_work());
  // These bytes lack the SQLite header, so the file is not recognised as a database at all.
  write_text(path_work() / "cv8.db", std::string(4096, 'x'));
  {
    sqlite3* db = nullptr;
    // A real database whose marker table shows later that this very copy was put in place.
    ASSERT_EQ(sqlite3_open((path_work() / "cv8.db.2").string().c_str(), &db), SQLITE_OK);
    sqlite_exec(db, "CREATE TABLE marker (two TEXT);");
    sqlite3_close(db);
  }
  write_text(path_work() / "cv8.db.4", "four");
  // Init raises even when the restoring worked and leaves no open handle; the restored file is
  // used only from the next init on.
  EXPECT_EQ(init_failure(), "1 DB/CV is restored.\nPlease restart this application.");
  EXPECT_EQ(db_cv_handle(), nullptr);
  EXPECT_EQ(read_file(backups() / "cv8.db"), std::string(4096, 'x'));
  // The copy is moved, not duplicated. Number 4 stays untouched, and the gaps at 0, 1 and 3 do not
  // stop the search.
  EXPECT_FALSE(boost::filesystem::exists(path_work() / "cv8.db.2"));
  EXPECT_EQ(read_file(path_work() / "cv8.db.4"), "four");
  db_cv_init();
  EXPECT_EQ(sqlite_query(db_cv_handle(), "SELECT count(*) FROM sqlite_master WHERE name = 'marker';"),
            (sqlite_rows{{"1"}}));
}

TEST_F(vision_db_test, a_second_damaged_file_of_the_day_keeps_the_first) {
  boost::filesystem::create_directories(path_work());
  write_text(path_work() / "cv8.db", std::string(4096, 'a'));
  EXPECT_EQ(init_failure(), "1 DB/CV is Not restored. Using default.\nPlease restart this application.");
  // Puts a second damaged file in place on the same day. The backup name is then taken, so this
  // one gets the suffix .1 instead of overwriting the first.
  write_text(path_work() / "cv8.db", std::string(4096, 'b'));
  init_failure();
  EXPECT_EQ(read_file(backups() / "cv8.db"), std::string(4096, 'a'));
  EXPECT_EQ(read_file(backups() / "cv8.db.1"), std::string(4096, 'b'));
}

TEST_F(vision_db_test, damaged_middle_pages_are_found_at_the_opening_and_a_copy_takes_the_files_place) {
  db_cv_init();
  db_cv_row row;
  // 200 pictures of 300 bytes make about 60,000 bytes, enough to spread the table over many pages
  // and give the file a middle to damage.
  for (row.id = 0; row.id < 200; ++row.id) db_cv_insert(row, std::vector<unsigned char>(300, 1), {2});
  // The file must be closed before it is damaged, so that no open connection works on its pages
  // meanwhile.
  db_cv_close();
  damage_middle_page(path_work() / "cv8.db");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((path_work() / "cv8.db.0").string().c_str(), &db), SQLITE_OK);
    sqlite_exec(db, "CREATE TABLE marker (zero TEXT);");
    sqlite3_close(db);
  }
  // SQLite does not notice a bad page deep in a file merely by opening it, so this result needs a
  // check that reads the pages.
  EXPECT_EQ(init_failure(), "1 DB/CV is restored.\nPlease restart this application.");
  EXPECT_EQ(db_cv_handle(), nullptr);
  EXPECT_TRUE(boost::filesystem::exists(backups() / "cv8.db"));
  EXPECT_FALSE(boost::filesystem::exists(path_work() / "cv8.db.0"));

  db_cv_init();
  // The marker comes from the copy, while raw2 was not in it and must have been made by this init:
  // two names found.
  EXPECT_EQ(sqlite_query(db_cv_handle(), "SELECT count(*) FROM sqlite_master WHERE name IN ('marker', 'raw2');"),
            (sqlite_rows{{"2"}}));
  // The check and the journal set-up come before the schema, whose level stays in force.
  EXPECT_EQ(sqlite_query(db_cv_handle(), "PRAGMA synchronous;"), (sqlite_rows{{"0"}}));
}

}  // namespace
