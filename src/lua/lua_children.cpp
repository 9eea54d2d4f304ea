#include "lua/lua_children.h"

#include "base/child_signals.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// The io library's file object, with the process behind it: the library reads the prefix.
struct child_stream {
  luaL_Stream stream;
  pid_t child;
};

// The wait status, or -1 with errno set.
int wait_for(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

int script_execute(lua_State* L) {
  const char* command = luaL_optstring(L, 1, nullptr);
  if (!command) {
    lua_pushboolean(L, 1);  // a shell is there
    return 1;
  }
  const pid_t child = child_shell_start(command);
  return luaL_execresult(L, child < 0 ? -1 : wait_for(child));
}

int close_child_stream(lua_State* L) {
  auto* file = static_cast<child_stream*>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
  std::fclose(file->stream.f);
  return luaL_execresult(L, wait_for(file->child));
}

// Starts the command with one end of a pipe as its stdin or stdout; the other end, or -1 with errno.
int start_piped(const char* command, bool reading, pid_t& child) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  const int ours = reading ? ends[0] : ends[1];
  const int theirs = reading ? ends[1] : ends[0];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs, reading ? STDOUT_FILENO : STDIN_FILENO);
  child = child_shell_start(command, &actions);
  const int failure = errno;
  posix_spawn_file_actions_destroy(&actions);
  close(theirs);
  if (child >= 0) return ours;
  close(ours);
  errno = failure;
  return -1;
}

int script_popen(lua_State* L) {
  const char* command = luaL_checkstring(L, 1);
  const char* mode = luaL_optstring(L, 2, "r");
  luaL_argcheck(L, (mode[0] == 'r' || mode[0] == 'w') && mode[1] == '\0', 2, "invalid mode");
  auto* file = static_cast<child_stream*>(lua_newuserdata(L, sizeof(child_stream)));
  file->stream.f = nullptr;
  file->stream.closef = nullptr;  // a closed file until the process is there
  luaL_setmetatable(L, LUA_FILEHANDLE);
  pid_t child = -1;
  const int ours = start_piped(command, mode[0] == 'r', child);
  if (ours < 0) return luaL_fileresult(L, 0, command);
  file->stream.f = fdopen(ours, mode);
  if (!file->stream.f) {
    const int failure = errno;
    close(ours);
    wait_for(child);
    errno = failure;
    return luaL_fileresult(L, 0, command);
  }
  file->child = child;
  file->stream.closef = &close_child_stream;
  return 1;
}

}  // namespace

void lua_children_install(lua_State* L) {
  lua_getglobal(L, "os");
  lua_pushcfunction(L, &script_execute);
  lua_setfield(L, -2, "execute");
  lua_getglobal(L, "io");
  lua_pushcfunction(L, &script_popen);
  lua_setfield(L, -2, "popen");
  lua_pop(L, 2);
}
