/*
 * Runs one io_context on a pool of threads and stops it by one shared path.
 */
#include "main/runtime.hpp"

#include <algorithm>

namespace scanner {

Runtime::Runtime() : work_(boost::asio::make_work_guard(io_)) {
  const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  try {
    threads_.reserve(n);
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { io_.run(); });
  } catch (...) {
    // The destructor does not run when a constructor throws, and destroying a joinable thread
    // would terminate the program.
    shutdown();
    throw;
  }
}

Runtime::~Runtime() {
  shutdown();
}

void Runtime::shutdown() noexcept {
  work_.reset();
  io_.stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

}  // namespace scanner
