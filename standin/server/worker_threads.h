// Work split over the threads this process may run on.
#pragma once

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace cfxstandin {

// The threads this process may run on (its CPU affinity), at least 1.
int AvailableThreads();

// Runs work(k) for every k in [0, count), each on a thread of its own where one can be
// started (else on the calling thread), and waits for all; the first exception that
// one of them raised is raised again.
template <typename Work>
void OnThreads(int count, const Work& work) {
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
  auto run = [&](int k) {
    try {
      work(k);
    } catch (...) {
      failures[static_cast<std::size_t>(k)] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) {
    try {
      threads.emplace_back(run, k);
    } catch (const std::system_error&) {
      run(k);  // no thread to be had: the work is done all the same
    }
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace cfxstandin
