// The vision tests' pipeline: the machine of vision_test with the simulated vision service on a
// free port as cv_uri, cv8.db open in the work directory and the vision job queue of the bootstrap
// (one worker, 100 jobs) in zu_procqueue. The queue is stopped and released and the database closed
// at the end.
#pragma once

#include "base/paths.h"
#include "machine/zu_registry.h"
#include "sqlite_file.h"
#include "vision/db_cv.h"
#include "vision/zu_vp.h"
#include "vision_fixture.h"
#include "vision_service.h"

#include <opencv2/core.hpp>

#include <memory>
#include <optional>
#include <string>

class pipeline_test : public vision_test {
protected:
  void TearDown() override {
    stop_queue();
    db_cv_close();
    vision_test::TearDown();
  }

  // The machine with cv_uri on the simulator and the cv_save text, the database and the queue;
  // the queue's worker only when asked.
  void start_pipeline(const std::string& cv_save = "all_stripped", bool worker = true,
                      const std::string& more_yaml = "") {
    start("tx50");
    configure(pipeline_yaml(cv_save) + more_yaml);
    db_cv_init();
    queue = std::make_shared<CProcQueue>(1, 100);
    zu_procqueue_set(queue);
    if (worker) queue->start_threads();
  }

  std::string pipeline_yaml(const std::string& cv_save) const {
    return "cv_uri: \"" + service.uri() + "\"\ncv_save: \"" + cv_save + "\"\n";
  }

  void stop_queue() {
    if (!queue) return;
    queue->stop();
    zu_procqueue_set(nullptr);
    queue.reset();
  }

  // A job of a 64 x 48 grey picture and a 16 x 16 template, queued.
  vision_job_p push_job(std::int64_t id, const std::string& module = "socket_cell",
                        std::pair<double, double> scale = {0.025, 0.025}) {
    return make_vision_job(cv::Mat(48, 64, CV_8UC1, cv::Scalar(200)), cv::Mat(16, 16, CV_8UC1, cv::Scalar(10)), scale,
                           module, module, id);
  }

  // The job once processed (waits at most 10 s), its answer read under the result lock.
  vision_job finished(const vision_job_p& job) {
    EXPECT_TRUE(queue->wait_processed(job, std::chrono::seconds(10))) << "job " << job->id;
    return queue->answer_of(job);
  }

  sqlite_rows raw2(const std::string& columns) {
    return sqlite_query(path_work() / "cv8.db", "SELECT " + columns + " FROM raw2 ORDER BY rowid;");
  }

  vision_service_run service;
  std::shared_ptr<CProcQueue> queue;
};
