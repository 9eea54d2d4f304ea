// The signals a process the program starts begins with: none blocked, and SIGINT, SIGTERM, SIGPIPE
// and SIGHUP at their default actions, as a shell would start it. A child inherits the mask of the
// thread that starts it, and every thread of the program blocks the close signals; it would also
// keep a signal the program ignores. Either way a child could outlive the SIGTERM meant to end it.
// The add-on and the processes of Lua scripts start through here. Callable from any thread.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>

// Sets the calling process's signals as a child's; only async-signal-safe calls, for a forked
// child before its exec.
void child_signals_reset();

// Starts "/bin/sh -c <command>" with the child's signals and the given file actions (null: none);
// its id, or -1 with errno set.
pid_t child_shell_start(const std::string& command, const posix_spawn_file_actions_t* actions = nullptr);
