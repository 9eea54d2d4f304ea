// The vision pipeline's speed: vision jobs of 512 x 512 pictures through the queue to the
// simulated vision service answering a scripted result (target at least 100 a second), and the
// live view's frames a second with the synthetic camera over 10 s (target at least 14).
#include "bench_machine.h"
#include "simulated_machine.h"

#include "base/ios.h"
#include "machine/zu_registry.h"
#include "motion/api_comizoa.h"
#include "store/config.h"
#include "store/settings_db.h"
#include "vision/db_cv.h"
#include "vision/visiton_t.h"
#include "vision/zu_carried_camera.h"
#include "vision/zu_vision.h"
#include "vision/zu_vp.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <boost/process.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bp = boost::process;

namespace {

// The simulated vision service on a free port, answering every job with the same result.
class vision_service_child {
public:
  // Port 0 lets the service choose, so the port is learnt from its first output line: the prefix
  // must match, and the digits after it become the port.
  vision_service_child() : m_child(ZUBAL_VISION_SERVICE_PATH, "--port", "0", bp::std_out > m_out) {
    const std::string listening = "vision service listening on 127.0.0.1:";
    std::string line;
    std::getline(m_out, line);
    if (line.rfind(listening, 0) != 0) throw std::runtime_error("the vision service said: " + line);
    port = std::stoi(line.substr(listening.size()));
    // The body decodes to {"result":true,"offset":{"x":1,"y":2}}. This comes after the port is
    // set, since control builds its address from it.
    control("/sim/answer?body=%7B%22result%22%3Atrue%2C%22offset%22%3A%7B%22x%22%3A1%2C%22y%22%3A2%7D%7D");
  }
  ~vision_service_child() { m_child.terminate(); }

  void control(const std::string& path) const {
    CURL* handle = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Swallows the response, which libcurl would otherwise write to standard output; returning
    // less than the full size would abort the transfer. The plus turns the lambda into the plain
    // function pointer that a variadic call needs.
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
    curl_easy_perform(handle);
    curl_easy_cleanup(handle);
  }

  int port = 0;

private:
  // Declared before m_child because members are built in this order and the child's launch already
  // uses the stream.
  bp::ipstream m_out;
  bp::child m_child;
};

// One job is in flight at a time: the next is made only after the last was answered, so the rate
// covers the whole round trip, building the job included.
void jobs_through_the_queue(benchmark::State& state) {
  const cv::Mat picture(512, 512, CV_8UC1, cv::Scalar(200));
  const cv::Mat templ(128, 128, CV_8UC1, cv::Scalar(10));
  const auto queue = zu_procqueue();
  std::int64_t id = 0;
  for (auto _ : state) {
    const vision_job_p job = make_vision_job(picture, templ, {0.025, 0.025}, "socket_cell", "socket_cell", id++);
    // The answer is looked up only if the wait succeeded within its 10 s.
    if (!queue->wait_processed(job, std::chrono::seconds(10)) || queue->answer_of(job).error != VJ_OK)
      state.SkipWithError("a job failed");
  }
  state.counters["jobs_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// This thread mostly waits, so the rate must be taken over real time; its own CPU time would make
// it far too high.
BENCHMARK(jobs_through_the_queue)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The counter is atomic so that the slot may run on another thread while this one sleeps. 140
// frames in the 10 s give 14.0.
void live_view_frames(benchmark::State& state) {
  const auto vision = std::make_shared<CZuVision>();
  std::atomic<int> frames{0};
  const boost::signals2::scoped_connection counting =
      sig_vision_image.connect([&](const cv::Mat&, const cv::Mat&, const cv::Point2d&) { ++frames; });
  for (auto _ : state) {
    frames = 0;
    vision->UseScenario(CZuVision::socket_cell);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    vision->Mute();
    state.counters["frames_per_second"] = frames / 10.0;
  }
}
// A single iteration already lasts the full ten seconds, so the library is not left to choose a
// count.
BENCHMARK(live_view_frames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

// The service is started first because cv_uri needs its port. The environment is complete before
// the initialisers and the queue's threads start, as changing it while another thread reads it is
// not allowed. The service, a local declared early, is destroyed only after the teardown below, so
// it outlives the queue.
int main(int argc, char** argv) {
  const bench_temp_machine machine(2, "tx50");
  const vision_service_child service;
  setenv("cv_uri", ("http://127.0.0.1:" + std::to_string(service.port)).c_str(), 1);
  setenv("cv_save", "all_stripped", 1);
  for (const auto& [key, value] : simulated_hardware()) setenv(key.c_str(), value.c_str(), 1);
  conf_init();
  io_service_start();
  db_settings_init();
  comizoa_init();
  db_cv_init();
  bnw_visiton_init();
  bnw_visiton_reload();
  const auto camera = std::make_shared<CZuCarriedCamera>();
  camera->Open();
  zu_carried_camera_set(camera);
  const auto queue = std::make_shared<CProcQueue>(1, 100);
  zu_procqueue_set(queue);
  queue->start_threads();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // The queue stops before it is unregistered, and the camera is unregistered before it closes;
  // the local pointers keep both objects alive until then.
  queue->stop();
  zu_procqueue_set(nullptr);
  zu_carried_camera_set(nullptr);
  camera->Close();
  visiton_clear();
  db_cv_close();
  comizoa_uninit();
  db_settings_close();
  io_service_stop();
  io_service_thread_join();
  return 0;
}
