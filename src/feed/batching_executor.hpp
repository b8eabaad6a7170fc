#pragma once
// An executor for one connection: the handlers that one of its handlers posts run right after
// it on the same thread, instead of each going back through the io_context.
//
// The io_context polls epoll between any two queued handlers and hands them to whichever worker
// is free, so a connection whose reads complete from buffered bytes (one Beast completion per
// message, all posted) pays a system call and often a thread switch per message. Here the first
// handler of a run goes through the connection's strand as usual (so that handlers of the
// connection never run at the same time); what it posts for the same connection is queued in
// the run and run when it returns. A run belongs to its connection's strand, not to the thread:
// a handler of another connection that happens to run inside it (a dispatch) never joins it,
// and what that handler posts here waits for the current handler of this connection to return.

#include <boost/asio/detail/executor_function.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/strand.hpp>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace scanner::feed {

namespace detail {

using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

// Asio's type-erased, move-only function, the one its own executors queue handlers in: it
// takes its memory from Asio's per-thread recycling cache, so a queued handler costs no malloc
// once the connection is running, and handlers are often move-only, which std::function does
// not allow.
// INTERNAL: boost::asio::detail is no public interface of Asio and may change in any Boost
// release (this is the only use of it here). What is relied on is asserted below, so that a
// change shows at this line; the fallback would be a move-only function of our own.
using Function = boost::asio::detail::executor_function;
static_assert(std::is_constructible_v<Function, void (*)(), std::allocator<void>> &&
                  std::is_nothrow_move_constructible_v<Function> && std::is_invocable_v<Function&>,
              "Asio's executor_function changed: batching_executor.hpp relies on it");

// The run in progress on one strand: what its handlers have posted so far.
struct Run {
  std::deque<Function> queue;
};

// One connection's strand and the run in progress on it. `run` is read and written only by
// code running in the strand, which the strand keeps to one thread at a time.
struct Lane {
  explicit Lane(Strand s) : strand(std::move(s)) {}
  Strand strand;
  Run* run = nullptr;
};

// Keeps the connections' strands for as long as the io_context lives, so that executors can
// refer to them by plain pointer: Asio and Beast copy the executor several times for every
// asynchronous operation, and with a reference-counted strand in each copy those copies cost
// more than reading the message. The io_context destroys its services in the reverse order of
// their creation; the strands' own service is created first, so it is still there when this
// one destroys the strands. Work posted to a strand after the io_context began shutting down
// is dropped by the strand, as always.
class StrandKeeper : public boost::asio::execution_context::service {
 public:
  using key_type = StrandKeeper;
  inline static boost::asio::execution_context::id id;

  explicit StrandKeeper(boost::asio::execution_context& context) : service(context) {}

  static Lane* make(boost::asio::io_context& io) {
    Strand strand = boost::asio::make_strand(io);  // creates the strands' service first
    auto& keeper = boost::asio::use_service<StrandKeeper>(io);
    std::lock_guard lock(keeper.mutex_);
    return &keeper.lanes_.emplace_back(std::move(strand));
  }

 private:
  void shutdown() override {}

  std::mutex mutex_;
  std::deque<Lane> lanes_;  // a deque: addresses stay put
};

}  // namespace detail

class BatchingExecutor {
 public:
  // How many handlers one run takes before it hands the rest back to the strand, behind
  // whatever else waits for the connection (a timer's completion, a write, the close). Above
  // what one socket read brings in the feed's heaviest case (256 KiB of one-row updates: about
  // a thousand messages, each completing through a few handlers), so that a flood's runs still
  // end at the socket and pay no extra trip through the io_context (at 256 those trips cost
  // the flood about a tenth more CPU per message). With handlers of about a microsecond, the
  // connection's other work waits a few milliseconds at most behind a chain that never ends.
  static constexpr std::size_t MAX_HANDLERS_PER_RUN = 4096;

  // A connection of its own: a new strand.
  explicit BatchingExecutor(boost::asio::io_context& io) : lane_(detail::StrandKeeper::make(io)) {}

  boost::asio::io_context& query(boost::asio::execution::context_t) const noexcept {
    return boost::asio::query(lane_->strand, boost::asio::execution::context);
  }
  // Never blocking.always, so type-erased executors never hand this one a view of a function
  // on the caller's stack (which would have to have run when execute returns): every function
  // arrives owned and may be queued.
  boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) const noexcept {
    return never_ ? boost::asio::execution::blocking_t(boost::asio::execution::blocking.never)
                  : boost::asio::execution::blocking_t(boost::asio::execution::blocking.possibly);
  }
  BatchingExecutor require(boost::asio::execution::blocking_t::never_t) const noexcept {
    BatchingExecutor e = *this;
    e.never_ = true;
    return e;
  }
  BatchingExecutor require(boost::asio::execution::blocking_t::possibly_t) const noexcept {
    BatchingExecutor e = *this;
    e.never_ = false;
    return e;
  }
  // Outstanding work needs no tracking here: the io_context counts every operation and every
  // posted handler itself.

  // Whether the caller is a handler of this connection (or runs inside one).
  bool running_in_this_thread() const noexcept { return lane_->strand.running_in_this_thread(); }

  template <class F>
  void execute(F&& f) const {
    // Inside this connection's strand, its run is the one to join: the strand keeps its
    // handlers, runs included, to one at a time, so the run found here is this thread's.
    if (lane_->strand.running_in_this_thread() && lane_->run) {
      lane_->run->queue.emplace_back(std::forward<F>(f), std::allocator<void>());
      return;
    }
    Starter start{lane_, detail::Function(std::forward<F>(f), std::allocator<void>())};
    if (never_) {
      boost::asio::require(lane_->strand, boost::asio::execution::blocking.never).execute(std::move(start));
    } else {
      lane_->strand.execute(std::move(start));
    }
  }

  friend bool operator==(const BatchingExecutor& a, const BatchingExecutor& b) noexcept {
    return a.lane_ == b.lane_ && a.never_ == b.never_;
  }
  friend bool operator!=(const BatchingExecutor& a, const BatchingExecutor& b) noexcept { return !(a == b); }

 private:
  // Runs one handler, then what it and its successors post, until the connection waits on the
  // network (an I/O completion comes back through the io_context) or MAX_HANDLERS_PER_RUN have
  // run. Whatever is left then, or after a handler threw, goes back to the strand as a new run:
  // never dropped, and never run outside the strand.
  struct Starter {
    detail::Lane* lane;
    detail::Function first;
    std::deque<detail::Function> rest{};

    void operator()() {
      detail::Run run{std::move(rest)};
      struct Leave {
        detail::Lane* lane;
        detail::Run& run;
        detail::Run* outer;
        ~Leave() {
          lane->run = outer;
          if (run.queue.empty()) return;
          auto next = std::move(run.queue.front());
          run.queue.pop_front();
          boost::asio::require(lane->strand, boost::asio::execution::blocking.never)
              .execute(Starter{lane, std::move(next), std::move(run.queue)});
        }
      } leave{lane, run, std::exchange(lane->run, &run)};
      first();
      for (std::size_t ran = 1; ran < MAX_HANDLERS_PER_RUN && !run.queue.empty(); ++ran) {
        auto next = std::move(run.queue.front());
        run.queue.pop_front();
        next();
      }
    }
  };

  detail::Lane* lane_;
  bool never_ = false;
};

}  // namespace scanner::feed
