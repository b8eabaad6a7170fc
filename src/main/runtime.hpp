#pragma once
// The asynchronous runtime: one io_context run by one worker thread per processor.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>
#include <vector>

namespace scanner {

class Runtime {
 public:
  // Starts the workers; throws std::system_error when a thread cannot be started (the
  // workers already running are stopped and joined first).
  Runtime();
  // Stops the io_context, which cancels whatever tasks are still running, and joins the
  // workers; the tasks' frames are destroyed with the io_context.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& context() { return io_; }

 private:
  void shutdown() noexcept;

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

}  // namespace scanner
