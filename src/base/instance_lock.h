// The single-instance lock: only one instance of the program, of whatever machine model, may drive
// the machine. The program takes an exclusive lock on "any.lock" in the temporary directory before
// anything else runs; a second instance is refused and tells the operator why it quits.
//
// Called once by main on its only thread. The lock is held until the process ends; the system
// releases it with the process, also after a crash, so a file left behind blocks nobody.
#pragma once

#include <string>

enum instance_lock_result : int {
  // 1 (taken, but creating the file failed) cannot happen: the open that creates the file locks it.
  INSTANCE_LOCKED = 0,      // the lock is taken
  INSTANCE_HELD = 2,        // another process holds the lock
  INSTANCE_LOCK_ERROR = 3,  // the file could not be opened as a plain file, or the lock failed
  INSTANCE_EXCEPTION = 4,   // any other failure
};

// Opens <temporary directory>/any.lock without following a link and without truncating it, and
// locks it without waiting; never throws. On success the process keeps the file open.
int instance_lock();
// "Allow only one instance of progent/txx0 application!\nQuiting for reason: (<result>).\n", the
// first sentence translated.
std::string instance_refusal_message(int result);
