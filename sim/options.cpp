/*
 * Binds the command line to the fields of one Options object and supplies the help text printed
 * after the list of options. Nothing is parsed here: when the caller later runs the parser, values
 * are converted, checked and written straight into that object, so it has to outlive the parse.
 * Defaults come from the initializers in Options, and an option left out leaves its field as it
 * was. Playback reads the feed and fault fields while a connection plays.
 */
#include "options.hpp"

#include <CLI/CLI.hpp>

namespace sim {
namespace {

// A raw literal, so line breaks, quotes and backslashes reach the help as typed. It ends at the
// first closing parenthesis directly followed by a double quote, so the text itself must not
// contain that pair. Nothing ties it to the code: a changed directive, fault or limit has to be
// changed here by hand.
constexpr const char* FOOTER =
    R"(Each connection first waits --handshake-stall, then does TLS (wss) and the WebSocket
handshake. With --api-key the handshake's query must hold api_key=KEY, else the answer is
"401 Unauthorized". Then the connection plays the script (--script) or the generated market:
a snapshot of every symbol, the after-hours list, then updates at --rate per second with
--rows-per-update rows each, a ping feed message every --ping-every seconds and the
after-hours list again every --afterhours-every seconds.

Script files hold one item per line. A line is a feed text sent as a text message, unless it
starts with "#!", which makes it a directive:
  #!text <rest>        the rest of the line as a text message (may be anything)
  #!binary <rest>      a binary message holding the rest of the line
  #!hex <hex>          a text message whose bytes are given in hex (e.g. invalid UTF-8)
  #!binhex <hex>       a binary message whose bytes are given in hex
  #!ping <rest>        a WebSocket ping with that payload (at most 125 bytes)
  #!sleep <ms>         pause before the next item (divided by --speed)
  #!close [reason]     a Close with code 1000 and that reason, or none
  #!drop               end the connection without a close handshake
  #!stall              send nothing more and keep the connection open
  #!rawstream <hex>    QUIC only: one stream holding exactly these bytes
  #!resetstream <hex>  QUIC only: one stream holding these bytes, then reset
  #!oversize <n> [k [sym]]  a text message of n bytes that looks like a feed message, in k
                       WebSocket frames (default 1); with sym, an update of one row of sym
  #!rawframe <hex>     WebSocket only: these bytes written as they are (a whole frame)
  #!violation <kind> [text]  WebSocket only: a frame that breaks the protocol (see --violation)
  #!holdtcp            WebSocket only, for the whole connection: as --hold-tcp
Lines end with LF or CRLF; empty lines are skipped. At the end of the script (or after
--updates) the connection is held open, or closed with --script-end close.

Faults count the feed messages sent on each connection; each fires once.

With --chaos SEED every connection plays the generated market, each update carrying one more
row, of the symbol SEQ, whose "vol" is the connection's id (ws, wss and QUIC each count their
own) and whose "tc" numbers the connection's updates from 1. After a time drawn from an exponential
distribution of mean --chaos-mean-seconds (at least half a second, at most five means) the
connection ends by one fault that applies to its transport, dealt from a shuffled deck that
holds each such fault once (so every fault comes once per round), or by none:
  WebSocket (ws, wss): close-reason, close, close-held (the sim then holds TCP open), fin (FIN
    without a Close), rst (a TCP reset), masked, rsv, opcode, long-control (the violations),
    bad-utf8 (a text that is not UTF-8), oversize-message (64 MiB and a byte, in 5 frames),
    oversize-frame (a header announcing 16 MiB and a byte), stall (nothing sent for the
    drawn time, then a Close), handshake-stall (nothing for the drawn time after the accept,
    then the TCP connection closed), refused (the handshake answered 401), dead-path (after
    0.3 s of quiet no packet of the client's is taken nor any sent: the client's TCP
    keep-alive has to find out; the socket is reset 40 s later)
  QUIC: close (an application close), silence (nothing more taken or sent: the idle timeout
    ends it), reset-flood (2000 streams opened and reset), held-streams (3 updates on
    streams never finished), stuck-stream (a stream stopped inside its length, finished a
    second later), flood-replacement (100,000 numbered updates as fast as the client takes
    them, past its replacement of the connection), bad-utf8 and oversize-message (a stream
    that is not UTF-8, a stream announcing over 2,000,000 bytes), refused (an error reply to
    the authentication); after the faults the connection survives, the market goes on for
    2 seconds and the sim closes
  none: the market for three times the drawn time, then the usual Close.
Each connection is logged as one JSON line on standard output when it has ended: transport,
id, client (the api_key it gave), fault, ended_by (sim, or client when the client left
first), length_ms, start_ms, fault_ms and end_ms (Unix milliseconds), sent (feed messages),
seq_first and seq_last (its sequence numbers) and seq_at_fault (the last before the fault).

On start the sim prints one line on standard output with the ports it listens on, for
example "listening ws=8765 wss=8766", and runs until SIGINT or SIGTERM.)";

}  // namespace

// capture_default_str() reads the field at the moment of the call to show it in the help, so o
// must still hold its defaults here. A check that fails makes the parse fail, so code that runs
// after a successful parse can rely on the ranges below for values given on the command line.
void add_options(CLI::App& app, Options& o) {
  app.footer(FOOTER);

  // Options given the same group string are listed under one heading in the help, so the string is
  // kept in one variable per group.
  auto* listen = "Listening";
  // The default is the loopback address, which only programs on the same machine can reach. The
  // text is not checked here.
  app.add_option("--host", o.host, "Address to listen on")->capture_default_str()->group(listen);
  // Range includes both ends. The field is an int, so a value such as 70000 is read whole and then
  // refused instead of wrapping into 16 bits.
  app.add_option("--ws-port", o.ws_port, "Port of the ws server (0 picks a free port)")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535))
      ->group(listen);
  app.add_option("--wss-port", o.wss_port,
                 "Port of the wss server, which runs when --cert and --key are given")
      ->capture_default_str()
      ->check(CLI::Range(0, 65535))
      ->group(listen);
  // ExistingFile tests only that the path names a file when the command line is parsed. Whether it
  // holds usable PEM shows when the file is loaded.
  auto* cert = app.add_option("--cert", o.cert, "PEM certificate chain of the wss server")
                   ->check(CLI::ExistingFile)
                   ->group(listen);
  auto* key = app.add_option("--key", o.key, "PEM private key of the wss server")
                  ->check(CLI::ExistingFile)
                  ->group(listen);
  // Needing each other makes the pair all or nothing: --cert without --key is a parse error, and
  // so is the reverse. Both options must exist before they can be linked, hence the two pointers.
  cert->needs(key);
  key->needs(cert);
  app.add_option("--threads", o.threads, "Worker threads")
      ->capture_default_str()
      ->check(CLI::Range(1, 64))
      ->group(listen);

  app.add_option("--api-key", o.api_key, "Require this key as the api_key query parameter of the handshake")
      ->group("Access");

  auto* feed = "Feed";
  app.add_option("--script", o.script, "Play this script file on every connection instead of the market")
      ->check(CLI::ExistingFile)
      ->group(feed);
  // The enum is set through a callback because the option is given as a word. The IsMember check
  // runs before the callback, so the else branch sees only "hold". default_str() merely fills in
  // the help; the real default is the initializer of script_end, and the two must agree.
  app.add_option_function<std::string>(
         "--script-end",
         [&o](const std::string& end) { o.script_end = end == "close" ? ScriptEnd::Close : ScriptEnd::Hold; },
         "What to do at the end of the script or of --updates: hold or close")
      ->check(CLI::IsMember({"hold", "close"}))
      ->default_str("hold")
      ->group(feed);
  // Playback divides the written pauses by this number, so the lower bound keeps zero and negative
  // values out. At 0.5 a pause of 1000 ms lasts 2000 ms.
  app.add_option("--speed", o.speed, "Play the script's pauses this many times faster (0.5: twice as slow)")
      ->capture_default_str()
      ->check(CLI::Range(0.001, 1e6))
      ->group(feed);
  // Both bounds are spelled as std::size_t so that Range is built for the field's own type.
  app.add_option("--symbols", o.symbols, "Number of symbols in the generated market")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{0}, std::size_t{400000}))
      ->group(feed);
  app.add_option("--seed", o.seed, "Seed of the generated market")->capture_default_str()->group(feed);
  // At the upper bound updates are 100 ns apart. Zero is handled apart in Playback, which then
  // never divides by the rate.
  app.add_option("--rate", o.rate, "Update messages per second (0: as fast as the connection takes them)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 1e7))
      ->group(feed);
  app.add_option("--rows-per-update", o.rows_per_update, "Rows in each update message")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{100000}))
      ->group(feed);
  app.add_option("--ping-every", o.ping_every, "Seconds between ping feed messages (0: none)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 1e6))
      ->group(feed);
  // Zero stops only the repeats: the list after the snapshot belongs to a stage of its own in
  // Playback, which does not look at this value.
  app.add_option("--afterhours-every", o.afterhours_every,
                 "Seconds between after-hours lists (0: only the one after the snapshot)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 1e6))
      ->group(feed);
  app.add_flag("--preencode", o.preencode,
               "With --script: encode the script's messages as frames once at start-up; WebSocket "
               "writes them in batches of about 1 MB (the fault options do not count them)")
      ->group(feed);
  // The field is an optional, so leaving the option out means no limit, while 0 ends the generated
  // feed right after the snapshot and the first after-hours list.
  app.add_option("--updates", o.updates, "Stop after this many update messages (see --script-end)")
      ->group(feed);

  auto* faults = "Faults";
  // An optional tells 0 from absent: with 0 the count of sent messages has already been reached
  // and the first item played is the Close.
  app.add_option("--close-after", o.close_after,
                 "Send a Close after N messages (0: right after the handshake)")
      ->group(faults);
  app.add_option("--close-reason", o.close_reason, "Reason text of that Close (default: no reason)")
      ->check([](const std::string& s) {
        // A WebSocket control frame carries at most 125 bytes and the close code takes 2 of them,
        // which leaves 123. size() counts bytes, not characters: 62 letters of two bytes each make
        // 124 and are refused. An empty result means the value is accepted; other text becomes the
        // error message.
        return s.size() > 123 ? std::string("at most 123 bytes") : std::string();
      })
      ->group(faults);
  // If --close-after is reached at the same count, the Close wins, because Playback tests it
  // first.
  app.add_option("--drop-after", o.drop_after, "Drop the TCP connection without a Close after N messages")
      ->group(faults);
  app.add_flag("--binary", o.binary, "Send feed texts as binary messages")->group(faults);
  app.add_option("--invalid-utf8-after", o.invalid_utf8_after,
                 "After N messages send one message of invalid UTF-8 (binary with --binary, else text)")
      ->group(faults);
  app.add_option("--oversize-after", o.oversize_after,
                 "After N messages send one message of --oversize-bytes")
      ->group(faults);
  // The default is one byte over the wire limit for a WebSocket message. The payload is one string
  // in memory, so the largest value costs 1 GiB for a connection that reaches this fault.
  app.add_option("--oversize-bytes", o.oversize_bytes, "Size of the oversized message")
      ->capture_default_str()
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 30))
      ->group(faults);
  // The callback turns a plain number into the duration the field holds. The type is unsigned, so
  // a negative wait is refused.
  app.add_option_function<unsigned>(
         "--handshake-stall", [&o](unsigned ms) { o.handshake_stall = std::chrono::milliseconds(ms); },
         "Milliseconds to wait after accepting a connection before any handshake")
      ->group(faults);
  app.add_option("--violation-after", o.violation_after,
                 "After N messages send one WebSocket frame that breaks the protocol (see --violation)")
      ->group(faults);
  // Playback passes this word unchanged to violation_frame(), so a new kind has to be added to
  // this list too, or the parser refuses it.
  app.add_option("--violation", o.violation,
                 "That frame: masked (a masked frame from the server), rsv (RSV1 set), opcode (reserved "
                 "opcode 3), long-control (a ping of 126 bytes)")
      ->capture_default_str()
      ->check(CLI::IsMember({"masked", "rsv", "opcode", "long-control"}))
      ->group(faults);
  // This sets it for every connection; a script can ask for the same with #!holdtcp, and
  // Playback::hold_tcp() combines the two.
  app.add_flag("--hold-tcp", o.hold_tcp,
               "WebSocket: never close TCP first; the sim's Close is written raw, the client's Close and "
               "other frames are read and left unanswered, and after the client's FIN the sim keeps its side "
               "open until the client has closed its socket (at most a minute)")
      ->group(faults);

  auto* chaos = "Chaos";
  // excludes() looks the other option up by name, so --script must have been added above;
  // otherwise building the parser throws. Zero is a valid seed, since chaos mode is switched on by
  // the optional being set.
  app.add_option("--chaos", o.chaos,
                 "Number the market's updates and end every connection by a fault dealt with this seed (see "
                 "below)")
      ->excludes("--script")
      ->group(chaos);
  // An exponential distribution needs a mean above zero. By the limits given in the footer, a mean
  // of 0.1 leaves no spread: five means are 0.5 s, which is also the minimum.
  app.add_option("--chaos-mean-seconds", o.chaos_mean_seconds,
                 "Mean time a chaos connection plays the market before its fault")
      ->capture_default_str()
      ->check(CLI::Range(0.1, 86400.0))
      ->group(chaos);
}

}  // namespace sim
