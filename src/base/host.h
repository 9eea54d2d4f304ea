// The computer's and the user's name, as the system gives them: the default machine name of the
// configuration, the identity object and scripts read them. Callable from any thread.
#pragma once

#include <string>

// "UNKNOWN" when the system does not give them.
std::string machine_host_name();
std::string machine_user_name();
