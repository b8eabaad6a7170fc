#include "feed/ws_socket.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace scanner::feed {

void enable_keepalive(boost::asio::ip::tcp::socket& socket) noexcept {
  const int fd = socket.native_handle();
  const auto set = [fd](int level, int name, int value) {
    (void)::setsockopt(fd, level, name, &value, sizeof value);
  };
  set(SOL_SOCKET, SO_KEEPALIVE, 1);
  set(IPPROTO_TCP, TCP_KEEPIDLE, KEEPALIVE_IDLE_S);
  set(IPPROTO_TCP, TCP_KEEPINTVL, KEEPALIVE_INTERVAL_S);
  set(IPPROTO_TCP, TCP_KEEPCNT, KEEPALIVE_PROBES);
  // Without it, a pong still waiting for its acknowledgement would hand the path's death to
  // the retransmission timer, which takes a quarter of an hour.
  set(IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(USER_TIMEOUT_MS));
}

void FeedSocket::gathering(bool on) noexcept {
  if (on == gathering_ || !can_gather_) return;
  const int low_water = on ? GATHER_LOW_WATER : 1;
  // Lowering the mark wakes the reactor at once if data waits. Only a socket already closed
  // refuses it, and every read of that fails anyway.
  if (::setsockopt(socket().native_handle(), SOL_SOCKET, SO_RCVLOWAT, &low_water, sizeof low_water) == 0)
    gathering_ = on;
}

}  // namespace scanner::feed
