// A WebSocket server made of fuzz input: after a correct opening handshake, the input's bytes
// (any frames: opcodes, RSV bits, masks, lengths, fragments, control frames, Closes) go to the
// real feed client over loopback. The client must never crash; whenever it ends the connection
// its status must already say so; and once it has sent its Close (or the server's FIN came) it
// must close TCP itself within the teardown bound, even when the server holds the connection
// open. A frame header that announces more than 16 MiB must end the connection by itself, with
// none of its payload sent. Memory is bounded by the message limit (libFuzzer's RSS and malloc
// limits catch growth).
//
// Input: the first byte holds flags; the rest is written as it is.
//   bit 0: hold TCP open after the bytes instead of sending FIN;
//   bit 1: with bit 0, keep holding after the client's FIN too, so that only the client's own
//          bound ends the connection (slow: such an input costs the whole bound).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/wire.hpp"
#include "feed/ws_client.hpp"
#include "main/app_sink.hpp"
#include "state/app.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The teardown bound is 0.75 s; this leaves room for a loaded machine.
constexpr auto CLOSE_WITHIN = 3s;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool connected(const scanner::SharedApp& app) {
  std::lock_guard lock(app->mutex);
  return app->app.connected;
}

std::string accept_key(std::string_view key) {
  const std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char out[64];
  const int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

constexpr long TIMED_OUT = -2;

// Reads with a deadline: bytes read, 0 on EOF, -1 on a read error, TIMED_OUT.
long read_until(int fd, char* buf, std::size_t size, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return TIMED_OUT;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    return read(fd, buf, size);
  }
}

void write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return;  // the client has gone already: fine
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Whether the server's bytes, read as frames from the start, reach a header that announces more
// than the frame limit. Every frame before it is whole, so the client reads that header unless
// it has ended the connection already; either way it must end it.
bool reaches_oversize_header(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  for (;;) {
    if (size - at < 2) return false;
    const std::uint8_t len7 = data[at + 1] & 0x7f;
    const std::size_t extended = len7 == 126 ? 2 : len7 == 127 ? 8 : 0;
    // The client judges a header only once all of it is there, mask key included.
    const std::size_t head = 2 + extended + ((data[at + 1] & 0x80) ? 4 : 0);
    if (size - at < head) return false;
    std::uint64_t len = extended ? 0 : len7;
    for (std::size_t i = 0; i < extended; ++i) len = (len << 8) | data[at + 2 + i];
    if (len > scanner::wire::WS_FRAME_LIMIT) return true;
    if (size - at - head < len) return false;
    at += head + static_cast<std::size_t>(len);
  }
}

// Watches the client's frames (masked, small) for a Close.
class ClientFrames {
 public:
  void add(const char* data, std::size_t n) { bytes_.append(data, n); }
  bool close_seen() {
    for (;;) {
      if (bytes_.size() < 2) return false;
      const auto b0 = static_cast<unsigned char>(bytes_[0]);
      const auto b1 = static_cast<unsigned char>(bytes_[1]);
      std::size_t len = b1 & 0x7f, head = 2;
      if (len == 126) {
        if (bytes_.size() < 4) return false;
        len = (static_cast<unsigned char>(bytes_[2]) << 8) | static_cast<unsigned char>(bytes_[3]);
        head = 4;
      } else if (len == 127) {
        return false;  // the client never sends that much
      }
      if (b1 & 0x80) head += 4;
      if (bytes_.size() < head + len) return false;
      if ((b0 & 0x0f) == 0x8) return true;
      bytes_.erase(0, head + len);
    }
  }

 private:
  std::string bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool hold = (data[0] & 1) != 0;
  const bool hold_past_fin = hold && (data[0] & 2) != 0;
  ++data;
  --size;

  Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener.get(), 1) != 0 ||
      getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::abort();
  }

  auto app = scanner::make_shared_app(50);
  boost::asio::io_context io;
  const std::string url = "ws://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  boost::asio::co_spawn(io, scanner::feed::ws_consumer_loop(url, scanner::app_sink(app)),
                        boost::asio::detached);
  std::thread worker([&io] { io.run(); });
  struct Stop {
    boost::asio::io_context& io;
    std::thread& worker;
    ~Stop() {
      io.stop();
      worker.join();
    }
  } stop{io, worker};

  Fd peer(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (peer.get() < 0) std::abort();
  std::string request;
  char buf[4096];
  const auto handshake_deadline = Clock::now() + 10s;
  while (request.find("\r\n\r\n") == std::string::npos) {
    const long n = read_until(peer.get(), buf, sizeof buf, handshake_deadline);
    if (n <= 0) std::abort();  // the client always completes its request
    request.append(buf, static_cast<std::size_t>(n));
  }
  const auto key_at = request.find("Sec-WebSocket-Key: ");
  if (key_at == std::string::npos) std::abort();
  const auto key_end = request.find("\r\n", key_at);
  const std::string key = request.substr(key_at + 19, key_end - key_at - 19);
  const std::string response =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      accept_key(key) + "\r\n\r\n";
  write_all(peer.get(), reinterpret_cast<const std::uint8_t*>(response.data()), response.size());
  while (!connected(app)) {
    if (Clock::now() > handshake_deadline) std::abort();
    std::this_thread::sleep_for(1ms);
  }

  write_all(peer.get(), data, size);
  if (!hold) shutdown(peer.get(), SHUT_WR);

  // Without FIN the client may rightly stay connected on a stream that is valid so far; it
  // is held to the bound only once it has sent its Close. With FIN it must always end.
  ClientFrames frames;
  std::optional<Clock::time_point> must_close_by;
  if (!hold || reaches_oversize_header(data, size)) must_close_by = Clock::now() + CLOSE_WITHIN;
  const auto quiet_until = Clock::now() + 50ms;
  for (;;) {
    const auto deadline = must_close_by ? *must_close_by : quiet_until;
    const long n = read_until(peer.get(), buf, sizeof buf, deadline);
    if (n == TIMED_OUT) {
      if (must_close_by) std::abort();  // still open past the bound
      return 0;                         // valid so far, nothing more to check
    }
    if (n == 0 || n == -1) break;
    frames.add(buf, static_cast<std::size_t>(n));
    if (!must_close_by && frames.close_seen()) must_close_by = Clock::now() + CLOSE_WITHIN;
  }
  // The client has shut its side (FIN) or closed: by then its status must say so.
  if (connected(app)) std::abort();
  if (!hold_past_fin || !must_close_by) return 0;
  // The server still holds its side: the client must close its socket by itself. Once it has,
  // its kernel answers a write with a reset and the next write fails.
  const std::uint8_t empty_ping[] = {0x89, 0x00};
  while (send(peer.get(), empty_ping, sizeof empty_ping, MSG_NOSIGNAL) == sizeof empty_ping) {
    if (Clock::now() > *must_close_by) std::abort();  // the teardown was not bounded
    std::this_thread::sleep_for(20ms);
  }
  return 0;
}
