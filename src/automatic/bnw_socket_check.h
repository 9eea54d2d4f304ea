// The vision check of the sockets the output side has just emptied: each socket photographed with
// the carried camera (scenarios identity and socket_cell, both jobs queued for the id of the part it
// held last), and the two answers judged against cv_identity_threshold and cv_socket_threshold once
// the vision queue has processed them. A socket not seen empty gets a note in its site
// (set_vision_readystatus), which the next placement into that site reads and refuses on. The run
// never waits for the answers.
//
// f_post_socket_jobs runs on the job thread. The waits for the answers run on the shared I/O
// service as timers that look at the jobs every few milliseconds, 10 s for each job at most: they
// hold no I/O thread while they wait (those threads also turn the nozzles). The notes are written
// under the site's own lock of them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CSocket;
struct vision_job;

namespace brave {

struct socket_job {
  std::shared_ptr<CSocket> socket;
  std::shared_ptr<vision_job> identity;
  std::shared_ptr<vision_job> socket_cell;
};

// For each socket in order: the camera over it (not waiting for the move), the light on and
// settled, both jobs queued, their check started; with automatic_lighting "flash" the light off.
void f_post_socket_jobs(std::vector<std::shared_ptr<CSocket>> sockets);
// The identity job waited for, then the socket-cell job, each up to 10 s ("id: timed out;",
// "skt: timed out;"), then judged; returns at once, the waits go on on the I/O service.
void f_socket_job_check(const std::shared_ptr<socket_job>& job);

// The judgement of two answered jobs, first failing test only: an error of the identity job
// ("id: <its text>"), of the socket-cell job ("skt: <its text>"), an identity quality below its
// threshold ("id: not satisfied;"), a socket-cell quality above its threshold ("skt: not
// satisfied;"); nothing when the socket was seen empty.
struct socket_note {
  std::string text;
  bool of_identity;  // the identity job's failure, else the socket-cell job's
};
std::optional<socket_note> socket_check_note(const vision_job& identity, const vision_job& socket_cell,
                                             double identity_threshold, double socket_threshold);
// "x, y, a, q, r, error, error_string" of a job, "empty job" for none.
std::string f_vision_job_text(const std::shared_ptr<vision_job>& job);

}  // namespace brave
