#include "base/instance_lock.h"
#include "test_env.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

const std::string refusal = "Allow only one instance of progent/txx0 application!\nQuiting for reason: (2).\n";

class instance_lock_test : public temp_env_test {
protected:
  fs::path lock_file() const { return tmpdir / "any.lock"; }

  // Takes the lock from this process, as a running instance would hold it.
  int hold_lock() {
    const int fd = open(lock_file().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  }

  // Whether a fresh open of the file can take the lock now.
  bool lock_is_free() const {
    const int fd = open(lock_file().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
  }

  fs::path bin() const { return root / "bin"; }
};

TEST_F(instance_lock_test, first_lock_creates_the_file_and_a_second_is_refused) {
  ASSERT_FALSE(fs::exists(lock_file()));
  EXPECT_EQ(instance_lock(), INSTANCE_LOCKED);
  EXPECT_TRUE(fs::is_regular_file(lock_file()));
  // Another open of the file, even by this process, does not get the lock.
  EXPECT_EQ(instance_lock(), INSTANCE_HELD);
  EXPECT_FALSE(lock_is_free());
}

TEST_F(instance_lock_test, an_existing_file_is_locked_and_kept_whole) {
  std::ofstream(lock_file().string()) << "left by an earlier instance";
  EXPECT_EQ(instance_lock(), INSTANCE_LOCKED);
  EXPECT_EQ(read_file(lock_file()), "left by an earlier instance");
}

TEST_F(instance_lock_test, a_link_or_a_directory_in_its_place_is_an_error) {
  const fs::path target = root / "target";
  std::ofstream(target.string()) << "not to be touched";
  fs::create_symlink(target, lock_file());
  EXPECT_EQ(instance_lock(), INSTANCE_LOCK_ERROR);
  EXPECT_EQ(read_file(target), "not to be touched");

  fs::remove(lock_file());
  fs::create_directory(lock_file());
  EXPECT_EQ(instance_lock(), INSTANCE_LOCK_ERROR);
}

TEST_F(instance_lock_test, missing_temporary_directory_cannot_be_locked) {
  set_env("TMPDIR", (root / "missing").c_str());
  EXPECT_EQ(instance_lock(), INSTANCE_LOCK_ERROR);
}

TEST_F(instance_lock_test, refusal_message) {
  EXPECT_EQ(instance_refusal_message(2), refusal);
  EXPECT_EQ(instance_refusal_message(3), "Allow only one instance of progent/txx0 application!\nQuiting for reason: (3).\n");
}

TEST_F(instance_lock_test, a_second_program_quits_while_the_first_keeps_the_lock) {
  const int held = hold_lock();
  const process_result second = run_program(bin(), "tx50a");
  EXPECT_EQ(second.status, 255);
  EXPECT_EQ(second.err, refusal);
  EXPECT_EQ(second.out, "");
  EXPECT_FALSE(fs::exists(programdata / "progent-tx50a")) << "the refused program set up its directories";
  EXPECT_FALSE(lock_is_free());
  // Instances of every model exclude each other, and the refusal comes before the model check.
  for (const char* name : {"tx20", "txany", "TX50A"}) {
    const process_result other = run_program(bin(), name);
    EXPECT_EQ(other.status, 255) << name;
    EXPECT_EQ(other.err, refusal) << name;
  }
  close(held);
  EXPECT_TRUE(lock_is_free());
}

TEST_F(instance_lock_test, a_lock_file_left_behind_blocks_no_start) {
  for (int start = 0; start < 2; ++start) {
    const process_result run = run_program_and_close(bin(), "tx50a");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
  EXPECT_TRUE(fs::is_regular_file(lock_file()));
  EXPECT_TRUE(lock_is_free());
}

}  // namespace
