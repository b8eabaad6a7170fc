#pragma once
// An executor for one connection: the handlers that one of its handlers posts run right after
// it on the same thread, instead of each going back through the io_context.
//
// The io_context polls epoll between any two queued handlers and hands them to whichever worker
// is free, so a connection whose reads complete from buffered bytes (one Beast completion per
// message, all posted) pays a system call and often a thread switch per message. Here the first
// handler of a run goes through the wrapped executor as usual (a strand, so handlers of the
// connection never run at the same time); what it posts for the same connection is queued on
// the running thread and run when it returns.

#include <boost/asio/detail/executor_function.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>
#include <cstddef>
#include <deque>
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

// Strand is an asio::strand over an io_context executor: small enough (with its properties) to
// sit inside any_io_executor without a heap copy, which each asynchronous operation makes.
template <class Strand>
class BatchingExecutor {
 public:
  explicit BatchingExecutor(Strand strand) noexcept : strand_(std::move(strand)) {}

  template <class Property>
  requires boost::asio::can_query<const Strand&, Property>::value decltype(auto) query(
      const Property& p) const noexcept {
    return boost::asio::query(strand_, p);
  }

  template <class Property>
  requires boost::asio::can_require<const Strand&, Property>::value auto require(const Property& p) const {
    using Next = std::decay_t<decltype(boost::asio::require(strand_, p))>;
    return BatchingExecutor<Next>(boost::asio::require(strand_, p));
  }

  template <class Property>
  requires boost::asio::can_prefer<const Strand&, Property>::value auto prefer(const Property& p) const {
    using Next = std::decay_t<decltype(boost::asio::prefer(strand_, p))>;
    return BatchingExecutor<Next>(boost::asio::prefer(strand_, p));
  }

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
    if (detail::Run* run = detail::Run::current(); run && strand_.running_in_this_thread()) {
      run->queue.emplace_back(std::forward<F>(f), std::allocator<void>());
      return;
    }
    strand_.execute(
        Starter{*this, boost::asio::detail::executor_function(std::forward<F>(f), std::allocator<void>())});
  }

  friend bool operator==(const BatchingExecutor& a, const BatchingExecutor& b) noexcept {
    return a.strand_ == b.strand_;
  }
  friend bool operator!=(const BatchingExecutor& a, const BatchingExecutor& b) noexcept { return !(a == b); }

 private:
  template <class>
  friend class BatchingExecutor;

  // Runs one handler, then what it and its successors post, until the connection waits on
  // the network (an I/O completion comes back through the io_context, so a run lasts at most
  // the bytes of one socket read).
  struct Starter {
    BatchingExecutor self;
    boost::asio::detail::executor_function first;
    std::deque<boost::asio::detail::executor_function> rest{};

    void operator()() {
      detail::Run run{std::move(rest), detail::Run::current()};
      detail::Run::current() = &run;
      // On an exception from a handler the thread forgets the run, and what the run still
      // holds goes back to the strand rather than being dropped.
      struct Leave {
        detail::Run& run;
        const BatchingExecutor& self;
        ~Leave() {
          detail::Run::current() = run.outer;
          if (run.queue.empty()) return;
          auto next = std::move(run.queue.front());
          run.queue.pop_front();
          boost::asio::require(self.strand_, boost::asio::execution::blocking.never)
              .execute(Starter{self, std::move(next), std::move(run.queue)});
        }
      } leave{run, self};
      first();
      while (!run.queue.empty()) {
        auto next = std::move(run.queue.front());
        run.queue.pop_front();
        next();
      }
    }
  };

  Strand strand_;
};

}  // namespace scanner::feed
