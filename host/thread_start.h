// Threads started so that one that cannot start for want of memory says so.
// pthread_create reports a thread block or stack it could not allocate as
// EAGAIN, the word it also gives for a thread limit reached, and std::thread
// and boost::thread throw that as a system error whose text says nothing of
// memory. Started through here, a start that failed while memory was short
// (the failed allocation's ENOMEM beside the EAGAIN) throws std::bad_alloc,
// which the game reports in its memory words.
#pragma once
#include <cerrno>
#include <exception>
#include <new>
#include <utility>

namespace host {

// Runs `start` (which makes the thread and answers it) and answers its result.
template <class Start>
auto startThread(Start&& start) -> decltype(std::forward<Start>(start)()) {
  errno = 0;
  try {
    return std::forward<Start>(start)();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    if (errno == ENOMEM) throw std::bad_alloc();
    throw;
  }
}

}  // namespace host
