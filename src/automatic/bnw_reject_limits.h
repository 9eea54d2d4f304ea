// The reject limits of the automatic run: the count of failed parts of the current session,
// project or job passing its limit, or their share of the tested parts passing a ratio once enough
// were tested. One check in two kinds over three scopes, the limits read from the configuration
// at every call. A limit reached logs the record's figures ({"fail", "pass", "qty", "uph", "used"},
// with "target" and "valid" for a ratio) at error level and ends the run with BE_GENERIC.
//
// Runs on the job thread, after a swing that counted new results; the records are read as copies.
#pragma once

namespace brave {

void f_check_session_ng();
void f_check_project_ng();
void f_check_job_ng();
void f_check_session_ng_ratio();
void f_check_project_ng_ratio();
void f_check_job_ng_ratio();

// All six in the order above.
void f_check_reject_limits();

}  // namespace brave
