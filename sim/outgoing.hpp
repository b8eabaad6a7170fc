#pragma once
// What a scanner-sim server sends on one connection, one item at a time. Both servers
// (WebSocket and QUIC) play the same sequence of items; each maps an item onto its
// transport as noted per kind.
//
// Scripted mode reads these items from a file, one per line. A line is a feed text sent as
// is, unless it starts with "#!", which makes it a directive:
//   #!text <rest>        the rest of the line as a text message / frame (may be anything)
//   #!binary <rest>      WebSocket binary message holding the rest (QUIC: a normal frame)
//   #!hex <hex>          text message / frame whose bytes are given in hex (invalid UTF-8)
//   #!binhex <hex>       binary message whose bytes are given in hex
//   #!ping <rest>        WebSocket ping with that payload (QUIC: skipped)
//   #!sleep <ms>         pause before the next item
//   #!close [reason]     WebSocket Close with that reason, or none (QUIC: close "done")
//   #!drop               end the connection without any close handshake
//   #!stall              send nothing more and keep the connection open
//   #!rawstream <hex>    QUIC: one uni stream with exactly these bytes, then FIN (WS: skipped)
//   #!resetstream <hex>  QUIC: one uni stream with these bytes, then reset (WS: skipped)
//   #!oversize <n> [k [sym]]  a text message of n bytes (a JSON-looking blob), over WebSocket
//                        in k frames (default 1; QUIC: always one frame); with sym the blob
//                        is an update of one row of that symbol
//   #!holdstream <hex>   QUIC: one uni stream with these bytes and no FIN, held open (WS: skipped)
//   #!finishheld <hex>   QUIC: these bytes, then FIN, on the oldest held stream (WS: skipped)
//   #!resetflood <n>     QUIC: open n uni streams and reset each at once, with no data;
//   #!resetflood <ms>ms  or keep doing that for ms milliseconds (WS: skipped)
//   #!flood <n>          QUIC: one-row updates of F1, F2, ... as fast as the client takes them,
//                        numbered on across the server's connections until n were sent in all
//                        (WS: skipped)
//   #!rawframe <hex>     WebSocket: these bytes written as they are, beside Beast (QUIC: skipped)
//   #!violation <kind> [text]  WebSocket: a frame that breaks the protocol: masked, rsv,
//                        opcode (reserved opcode 3) or long-control (a 126-byte ping) (QUIC: skipped)
//   #!holdtcp            WebSocket, for the whole connection: the sim never closes TCP first;
//                        its Close is written raw and the client's frames are read unanswered
// Lines end with LF or CRLF; empty lines are skipped. At the end of the script the server holds the
// connection open (default) or closes it (--script-end close).

#include <chrono>
#include <cstdint>
#include <string>

namespace sim {

struct Outgoing {
  enum class Kind {
    Text,
    Binary,
    Ping,
    Sleep,
    Close,
    Drop,
    Stall,
    RawStream,
    ResetStream,
    HoldStream,
    FinishHeld,
    ResetFlood,
    Flood,
    RawFrame,  // WebSocket only: payload written as it is
    HoldTcp,   // WebSocket only: a marker for the whole connection, never played
    Reset,     // WebSocket only: end the connection with a TCP reset
    DeadPath,  // WebSocket only: from now on no packet of the client's is taken, none sent
  };
  Kind kind = Kind::Text;
  std::string payload;                 // the bytes, or the close reason
  std::chrono::milliseconds sleep{0};  // for Kind::Sleep, and ResetFlood for a time
  std::uint64_t count = 0;             // for Kind::ResetFlood by count, and Kind::Flood
  std::size_t frames = 1;              // Kind::Text and Binary over WebSocket: split into this many
};

// A feed message of more than this goes out in frames of at most this size, as a server that
// fragments sends it, so that a client bounding each frame takes messages of any size. (A
// scripted oversize message keeps the frames its directive says.)
inline constexpr std::size_t FEED_FRAME_BYTES = std::size_t{4} << 20;

inline Outgoing feed_text(std::string payload) {
  Outgoing item{Outgoing::Kind::Text, std::move(payload), {}};
  item.frames =
      item.payload.size() / FEED_FRAME_BYTES + (item.payload.size() % FEED_FRAME_BYTES != 0 ? 1 : 0);
  if (item.frames == 0) item.frames = 1;
  return item;
}

}  // namespace sim
