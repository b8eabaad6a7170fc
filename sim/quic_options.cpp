/*
 * Turns the simulator's QUIC command-line options into the settings that the QUIC server runs on.
 * The parser writes straight into a QuicOptions, the check compares that with the general options,
 * and quic_listen builds the QuicListen for the server, including the fault list from quic_faults.
 * The order of that list matters, because each connection plays it from front to back once its
 * first feed message is out.
 */
#include "quic_options.hpp"

#include <CLI/CLI.hpp>
#include <chrono>

#include "quic_frames.hpp"

namespace sim {

// CLI11 keeps references to the fields of o and fills them during the parse, so o must stay alive
// until then. An optional stays empty unless its option is given, which is how the later code
// tells an absent option from a value such as 0.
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
  app.add_flag("--quic-stuck-stream", o.stuck_stream,
               "Fault: after the first message, a stream with two bytes of its length prefix and no FIN;"
               " it is finished (an update of STUCK) after the other stream faults")
      ->group(group);
  app.add_option(
         "--quic-reset-flood", o.reset_flood,
         "Fault: after the first message, open this many streams and reset each at once, with no data")
      ->group(group);
  app.add_option(
         "--quic-reset-flood-ms", o.reset_flood_ms,
         "Fault: after the first message, open and reset streams with no data for this many milliseconds")
      ->check(CLI::Range(1u, 3'600'000u))
      ->group(group);
  app.add_option("--quic-held-streams", o.held_streams,
                 "Fault: after the first message, this many streams each holding an update of HELD<n>, never"
                 " finished")
      ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1'000'000}))
      ->group(group);
  app.add_option("--quic-flood", o.flood,
                 "Fault: after the first message, updates of F1, F2, ... as fast as the client takes them,"
                 " numbered on across connections until this many were sent in all")
      ->group(group);
  app.add_option("--quic-slow-message", o.slow_message,
                 "Fault: send the Nth feed message of each connection (counting from 1) slowly, its frame"
                 " --quic-slow-bytes at a time every --quic-slow-ms")
      ->check(CLI::PositiveNumber)
      ->group(group);
  app.add_option("--quic-slow-bytes", o.slow_bytes, "Bytes of the slow message sent at a time")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 24))
      ->group(group);
  app.add_option("--quic-slow-ms", o.slow_ms, "Milliseconds between the pieces of the slow message")
      ->capture_default_str()
      ->check(CLI::Range(1u, 3'600'000u))
      ->group(group);
}

scanner::Status check_quic_options(const Options& options, const QuicOptions& quic) {
  // Port 0 counts as given, since the test is whether the optional holds a value.
  if (quic.port && (options.cert.empty() || options.key.empty())) {
    return scanner::Error("--quic-port needs --cert and --key");
  }
  return scanner::ok_status();
}

std::vector<Outgoing> quic_faults(const QuicOptions& quic) {
  using Kind = Outgoing::Kind;
  std::vector<Outgoing> faults;
  // These two zeros are the true start of the STUCK frame: its text is far shorter than 65536
  // bytes, so the upper half of the big-endian length is zero. It goes first so that its stream is
  // the oldest held one.
  if (quic.stuck_stream) faults.push_back({Kind::HoldStream, std::string(2, '\0'), {}});
  if (quic.reset_flood) {
    Outgoing item{Kind::ResetFlood, {}, {}};
    item.count = *quic.reset_flood;
    faults.push_back(item);
  }
  if (quic.reset_flood_ms) {
    // A sleep above zero makes the connection's reset_flood run by the clock; the item above,
    // without one, runs by count.
    faults.push_back({Kind::ResetFlood, {}, std::chrono::milliseconds(*quic.reset_flood_ms)});
  }
  for (std::uint64_t n = 1; n <= quic.held_streams.value_or(0); ++n) {
    // The frame is complete, so the client can read the update although its stream stays open.
    faults.push_back({Kind::HoldStream, frame_bytes(update_text("HELD" + std::to_string(n))), {}});
  }
  if (quic.flood) {
    Outgoing item{Kind::Flood, {}, {}};
    item.count = *quic.flood;
    faults.push_back(item);
  }
  if (quic.stuck_stream) {
    // The rest of the stuck frame: the other two bytes of the length, the text, the FIN.
    const std::string whole = frame_bytes(update_text("STUCK"));
    // FinishHeld ends the oldest held stream, which is the stuck one because it was opened before
    // the HELD<n> streams. The substr skips the two length bytes already sent there.
    faults.push_back({Kind::FinishHeld, whole.substr(2), {}});
  }
  return faults;
}

QuicListen quic_listen(const Options& options, const QuicOptions& quic) {
  QuicListen listen;
  listen.host = options.host;
  // The option's range of 0 to 65535 keeps this cast from cutting the port.
  listen.port = static_cast<unsigned short>(quic.port.value_or(0));
  listen.cert = options.cert;
  listen.key = options.key;
  listen.idle_timeout = std::chrono::milliseconds(quic.idle_timeout_ms);
  listen.reply = quic.reply;
  listen.reply_size = quic.reply_size;
  listen.reply_without_newline = quic.reply_without_newline;
  listen.faults = quic_faults(quic);
  if (quic.slow_message) {
    // Without --quic-slow-message the piece size and interval have no effect.
    listen.pacing = Pacing{*quic.slow_message, quic.slow_bytes, std::chrono::milliseconds(quic.slow_ms)};
  }
  return listen;
}

}  // namespace sim
