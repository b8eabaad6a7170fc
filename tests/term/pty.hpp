/*
 * Joins two file descriptors so that a test can play the terminal for the code it exercises. The
 * test holds the master end, where type() supplies input and drain() collects output, and hands
 * the slave descriptor to the code. Both ends share one window size and one set of terminal modes.
 */
#pragma once
// A pseudo-terminal pair for tests, closed on destruction.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace term::test {

class Pty {
 public:
  Pty(unsigned short cols, unsigned short rows) {
    // winsize takes rows first, so Pty(80, 24) stores {24, 80}.
    winsize ws{rows, cols, 0, 0};
    if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
  }
  ~Pty() {
    close_master();
    if (slave_ >= 0) ::close(slave_);
  }
  // A copy would close the same two descriptors a second time.
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  int slave() const { return slave_; }
  void close_master() {
    if (master_ >= 0) ::close(master_);
    // The destructor calls this again; -1 keeps it from closing a number that may since have been
    // reused.
    master_ = -1;
  }

  void resize(unsigned short cols, unsigned short rows) {
    winsize ws{rows, cols, 0, 0};
    ::ioctl(master_, TIOCSWINSZ, &ws);
  }
  // Output processing off, so what the program writes arrives unchanged.
  void raw_slave() {
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
  }
  void type(const std::string& bytes) {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write to pty failed");
  }
  // Everything the slave side has written so far.
  std::string drain() {
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      // Output counts as finished after 50 ms of silence, or on a hang-up with nothing left to
      // read.
      if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) return out;
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

}  // namespace term::test
