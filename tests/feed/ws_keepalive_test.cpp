// A dead network path under a live-looking connection: the client sends nothing on its own,
// so only TCP keep-alive can notice. Runs the sim and the client in a network namespace of
// their own (root only) and takes its loopback interface down after the snapshot.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "feed/ws_feed_fixture.hpp"

namespace {

using namespace test_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void set_loopback(bool up) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  int rc = ioctl(fd, SIOCGIFFLAGS, &ifr);
  if (rc == 0) {
    if (up) {
      ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    } else {
      ifr.ifr_flags = static_cast<short>(ifr.ifr_flags & ~IFF_UP);
    }
    rc = ioctl(fd, SIOCSIFFLAGS, &ifr);
  }
  const int err = errno;
  close(fd);
  if (rc != 0) throw std::system_error(err, std::generic_category(), "setting lo up or down");
}

// The calling thread (and the threads and processes it starts from now on) in a fresh
// network namespace with loopback up; the thread goes back to its own on destruction.
class NetNamespace {
 public:
  NetNamespace() : original_(open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC)) {
    if (original_ < 0) throw std::system_error(errno, std::generic_category(), "open /proc/self/ns/net");
    if (unshare(CLONE_NEWNET) != 0) {
      const int err = errno;
      close(original_);
      throw std::system_error(err, std::generic_category(), "unshare(CLONE_NEWNET)");
    }
    try {
      set_loopback(true);
    } catch (...) {
      leave();
      throw;
    }
  }
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;
  ~NetNamespace() { leave(); }

 private:
  void leave() noexcept {
    (void)setns(original_, CLONE_NEWNET);
    close(original_);
  }

  int original_;
};

TEST(WsKeepAlive, QuietLiveServerStaysConnectedAndADeadPathEndsWithinThirtySeconds) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the sim and the client in a network namespace";
  std::optional<NetNamespace> ns;
  try {
    ns.emplace();
  } catch (const std::system_error& e) {
    // Root without CAP_SYS_ADMIN, as in some containers.
    if (e.code().value() == EPERM) GTEST_SKIP() << "no network namespace allowed here: " << e.what();
    throw;
  }
  // The sim sends the snapshot and then nothing at all, holding the connection.
  const ScriptFile script("keepalive", {message("snapshot", {row("A"), row("B")})});
  Server sim(sim_args({"--script", script.path()}));
  FeedTask feed(ws_url(sim.port("ws")));
  ASSERT_TRUE(wait_until([&] { return feed.connected() && feed.row_count() == 2; }, 10s));

  // Longer than the keep-alive idle time: the sim's kernel answers the probe.
  bool dropped = false;
  const auto quiet_until = Clock::now() + 20s;
  while (Clock::now() < quiet_until) {
    dropped |= !feed.connected();
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(dropped) << "a quiet live server was dropped";

  set_loopback(false);
  const auto dead = Clock::now();
  ASSERT_TRUE(wait_until([&] { return !feed.connected(); }, 45s)) << "the dead path still shows connected";
  const double took = std::chrono::duration<double>(Clock::now() - dead).count();
  EXPECT_LT(took, 36.0) << "keep-alive should end a dead path in about 30 s";
  EXPECT_EQ(feed.row_count(), 2u) << "the last data stays";
  set_loopback(true);
}

}  // namespace
