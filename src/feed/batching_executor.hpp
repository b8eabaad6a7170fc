#pragma once
// An executor for one connection: the handlers that one of its handlers posts run right after
// it on the same thread, instead of each going back through the io_context.
//
// The io_context polls epoll between any two queued handlers and hands them to whichever worker
// is free, so a connection whose reads complete from buffered bytes (one Beast completion per
// message, all posted) pays a system call and often a thread switch per message. Here the first
// handler of a run goes through the connection's strand as usual (so that handlers of the
// connection never run at the same time); what it posts for the same connection is queued on
// the running thread and run when it returns.

#include <boost/asio/detail/executor_function.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/strand.hpp>
#include <cstddef>
#include <deque>
#include <mutex>
#include <type_traits>
#include <utility>

namespace scanner::feed {

namespace detail {

// The run in progress on this thread, with what its handlers have posted so far.
struct Run {
  std::deque<boost::asio::detail::executor_function> queue;
  Run* outer;

  static Run*& current() noexcept {
    thread_local Run* run = nullptr;
    return run;
  }
};

}  // namespace detail

namespace detail {

using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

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

  static const Strand* make(boost::asio::io_context& io) {
    Strand strand = boost::asio::make_strand(io);  // creates the strands' service first
    auto& keeper = boost::asio::use_service<StrandKeeper>(io);
    std::lock_guard lock(keeper.mutex_);
    return &keeper.strands_.emplace_back(std::move(strand));
  }

 private:
  void shutdown() override {}

  std::mutex mutex_;
  std::deque<Strand> strands_;  // a deque: addresses stay put
};

}  // namespace detail

class BatchingExecutor {
 public:
  // A connection of its own: a new strand.
  explicit BatchingExecutor(boost::asio::io_context& io) : strand_(detail::StrandKeeper::make(io)) {}

  boost::asio::io_context& query(boost::asio::execution::context_t) const noexcept {
    return boost::asio::query(*strand_, boost::asio::execution::context);
  }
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

  template <class F>
  void execute(F&& f) const {
    // Type-erased executors hand a blocking execution a view of a function that lives on the
    // caller's stack; it must have run when this returns, so it is never queued.
    if constexpr (std::is_same_v<std::decay_t<F>, boost::asio::detail::executor_function_view>) {
      f();
      return;
    }
    // Inside a run and inside this strand: the handler joins the run. (Runs of two strands
    // nest only when one dispatches into the other; the inner run is then still inside both.)
    if (detail::Run* run = detail::Run::current(); run && strand_->running_in_this_thread()) {
      run->queue.emplace_back(std::forward<F>(f), std::allocator<void>());
      return;
    }
    Starter start{strand_,
                  boost::asio::detail::executor_function(std::forward<F>(f), std::allocator<void>())};
    if (never_) {
      boost::asio::require(*strand_, boost::asio::execution::blocking.never).execute(std::move(start));
    } else {
      strand_->execute(std::move(start));
    }
  }

  friend bool operator==(const BatchingExecutor& a, const BatchingExecutor& b) noexcept {
    return a.strand_ == b.strand_ && a.never_ == b.never_;
  }
  friend bool operator!=(const BatchingExecutor& a, const BatchingExecutor& b) noexcept { return !(a == b); }

 private:
  // Runs one handler, then what it and its successors post, until the connection waits on
  // the network (an I/O completion comes back through the io_context, so a run lasts at most
  // the bytes of one socket read).
  struct Starter {
    const detail::Strand* strand;
    boost::asio::detail::executor_function first;
    std::deque<boost::asio::detail::executor_function> rest{};

    void operator()() {
      detail::Run run{std::move(rest), detail::Run::current()};
      detail::Run::current() = &run;
      // On an exception from a handler the thread forgets the run, and what the run still
      // holds goes back to the strand rather than being dropped.
      struct Leave {
        detail::Run& run;
        const detail::Strand* strand;
        ~Leave() {
          detail::Run::current() = run.outer;
          if (run.queue.empty()) return;
          auto next = std::move(run.queue.front());
          run.queue.pop_front();
          boost::asio::require(*strand, boost::asio::execution::blocking.never)
              .execute(Starter{strand, std::move(next), std::move(run.queue)});
        }
      } leave{run, strand};
      first();
      while (!run.queue.empty()) {
        auto next = std::move(run.queue.front());
        run.queue.pop_front();
        next();
      }
    }
  };

  const detail::Strand* strand_;
  bool never_ = false;
};

}  // namespace scanner::feed
