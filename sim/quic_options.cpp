#include "quic_options.hpp"

#include <CLI/CLI.hpp>
#include <chrono>

namespace sim {

void add_quic_options(CLI::App& app, QuicOptions& o) {
  auto* group = "QUIC";
  app.add_option("--quic-port", o.port,
                 "Serve QUIC on this UDP port too (0 picks a free port); needs --cert and --key")
      ->check(CLI::Range(0, 65535))
      ->group(group);
  app.add_option("--quic-idle-timeout", o.idle_timeout_ms,
                 "Idle timeout in milliseconds that the QUIC server offers (the lower of both sides applies)")
      ->capture_default_str()
      ->check(CLI::Range(1u, 600'000u))
      ->group(group);
  app.add_option("--quic-reply", o.reply,
                 "Fault: send this authentication reply line instead of the usual one")
      ->group(group);
  app.add_option("--quic-reply-size", o.reply_size,
                 "Fault: pad the success reply to this many bytes before its line feed")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20))
      ->group(group);
  app.add_flag("--quic-reply-without-newline", o.reply_without_newline,
               "Fault: end the reply stream instead of sending the line feed")
      ->group(group);
}

scanner::Status check_quic_options(const Options& options, const QuicOptions& quic) {
  if (quic.port && (options.cert.empty() || options.key.empty())) {
    return scanner::Error("--quic-port needs --cert and --key");
  }
  return scanner::ok_status();
}

QuicListen quic_listen(const Options& options, const QuicOptions& quic) {
  QuicListen listen;
  listen.host = options.host;
  listen.port = static_cast<unsigned short>(quic.port.value_or(0));
  listen.cert = options.cert;
  listen.key = options.key;
  listen.idle_timeout = std::chrono::milliseconds(quic.idle_timeout_ms);
  listen.reply = quic.reply;
  listen.reply_size = quic.reply_size;
  listen.reply_without_newline = quic.reply_without_newline;
  return listen;
}

}  // namespace sim
