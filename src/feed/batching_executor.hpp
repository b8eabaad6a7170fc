#pragma once
// An executor for one connection: the handlers that one of its handlers posts run right after
// it on the same thread, instead of each going back through the io_context.
//
// The io_context polls epoll between any two queued handlers and hands them to whichever worker
// is free, so a connection whose reads complete from buffered bytes (one Beast completion per
// message, all posted) pays a system call and often a thread switch per message. Here the first
// handler of a run goes through the wrapped executor as usual (a strand, so handlers of the
// connection never run at the same time); what it posts for the same connection is queued on
// the running thread and run when it returns, up to RUN_LIMIT handlers, after which the rest
// goes back through the wrapped executor so that other work on that thread gets its turn.

#include <boost/asio/detail/executor_function.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>
#include <cstddef>
#include <deque>
#include <memory>
#include <type_traits>
#include <utility>

namespace scanner::feed {

namespace detail {

// A type-erased, move-only nullary function.
class Task {
 public:
  template <class F>
  explicit Task(F&& f) : impl_(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(f))) {}
  void operator()() { impl_->call(); }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual void call() = 0;
  };
  template <class F>
  struct Model final : Concept {
    template <class G>
    explicit Model(G&& g) : f(std::forward<G>(g)) {}
    void call() override { f(); }
    F f;
  };
  std::unique_ptr<Concept> impl_;
};

// The run in progress on this thread: which connection it belongs to and what its handlers
// have posted so far. Runs nest when a handler dispatches into another connection's executor.
struct Run {
  const void* key;
  std::deque<Task> queue;
  Run* outer;

  static Run*& current() noexcept {
    thread_local Run* run = nullptr;
    return run;
  }
};

}  // namespace detail

template <class Inner>
class BatchingExecutor {
 public:
  // Handlers run in one go before the rest is handed back to the wrapped executor.
  static constexpr std::size_t RUN_LIMIT = 1024;

  // key names the connection: executors with the same key share runs. It is only compared.
  BatchingExecutor(Inner inner, const void* key) noexcept : inner_(std::move(inner)), key_(key) {}

  template <class Property>
  requires boost::asio::can_query<const Inner&, Property>::value decltype(auto) query(
      const Property& p) const noexcept {
    return boost::asio::query(inner_, p);
  }

  template <class Property>
  requires boost::asio::can_require<const Inner&, Property>::value auto require(const Property& p) const {
    using Next = std::decay_t<decltype(boost::asio::require(inner_, p))>;
    return BatchingExecutor<Next>(boost::asio::require(inner_, p), key_);
  }

  template <class Property>
  requires boost::asio::can_prefer<const Inner&, Property>::value auto prefer(const Property& p) const {
    using Next = std::decay_t<decltype(boost::asio::prefer(inner_, p))>;
    return BatchingExecutor<Next>(boost::asio::prefer(inner_, p), key_);
  }

  template <class F>
  void execute(F&& f) const {
    // Type-erased executors hand a blocking execution a view of a function that lives on the
    // caller's stack; it must have run when this returns, so it is never queued.
    if constexpr (std::is_same_v<std::decay_t<F>, boost::asio::detail::executor_function_view>) {
      f();
      return;
    }
    if (detail::Run* run = detail::Run::current(); run && run->key == key_) {
      run->queue.emplace_back(std::forward<F>(f));
      return;
    }
    inner_.execute(Starter{*this, detail::Task(std::forward<F>(f))});
  }

  friend bool operator==(const BatchingExecutor& a, const BatchingExecutor& b) noexcept {
    return a.key_ == b.key_ && a.inner_ == b.inner_;
  }
  friend bool operator!=(const BatchingExecutor& a, const BatchingExecutor& b) noexcept { return !(a == b); }

  const Inner& inner() const noexcept { return inner_; }

 private:
  template <class>
  friend class BatchingExecutor;

  // Runs one handler, then what it and its successors post, on the wrapped executor's thread.
  struct Starter {
    BatchingExecutor self;
    detail::Task first;
    std::deque<detail::Task> rest{};

    void operator()() {
      detail::Run run{self.key_, std::move(rest), detail::Run::current()};
      detail::Run::current() = &run;
      // Also on an exception from a handler: the thread forgets the run, and what the run
      // still holds is handed back, not dropped.
      struct Leave {
        detail::Run& run;
        const BatchingExecutor& self;
        ~Leave() {
          detail::Run::current() = run.outer;
          if (!run.queue.empty()) self.hand_back(std::move(run.queue));
        }
      } leave{run, self};
      first();
      for (std::size_t n = 1; n < RUN_LIMIT && !run.queue.empty(); ++n) {
        detail::Task next = std::move(run.queue.front());
        run.queue.pop_front();
        next();
      }
    }
  };

  void hand_back(std::deque<detail::Task>&& queue) const {
    detail::Task first = std::move(queue.front());
    queue.pop_front();
    boost::asio::require(inner_, boost::asio::execution::blocking.never)
        .execute(Starter{*this, std::move(first), std::move(queue)});
  }

  Inner inner_;
  const void* key_;
};

}  // namespace scanner::feed
