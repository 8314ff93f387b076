// A lock shared by every test run on the machine, other checkouts' included, held while it lives.
// ctest's RESOURCE_LOCK orders only the tests of one run; suites that bind a fixed port also meet
// runs of other checkouts on a developer's machine.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace kvtest {

class MachineLock {
 public:
  explicit MachineLock(const std::string& name) {
    // Close-on-exec: a program the suite starts must not keep the lock after the suite ends.
    fd_ = ::open(("/tmp/kestavo-test-" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~MachineLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace kvtest
