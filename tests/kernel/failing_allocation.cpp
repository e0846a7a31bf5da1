// The program's operator new (scalar, throwing): one armed size fails once;
// every other allocation goes on to the operator new the program would have
// had (the C++ library's, or the address sanitizer's, whose operator delete
// then frees it), and each thread counts the bytes it was given.
#include "failing_allocation.h"

#include <dlfcn.h>

#include <atomic>
#include <new>

namespace {

std::atomic<std::size_t> g_failing{0};
thread_local std::size_t t_allocated = 0;
thread_local long t_countdown = 0;  // allocations until the failing one; 0: not armed
thread_local bool t_met = false;
thread_local bool t_failing_on = false;  // every allocation after the failing one fails too

using OperatorNew = void* (*)(std::size_t);

OperatorNew nextOperatorNew() {
  static const OperatorNew next = reinterpret_cast<OperatorNew>(dlsym(RTLD_NEXT, "_Znwm"));
  return next;
}

}  // namespace

namespace rktest {

void failAllocationOf(std::size_t bytes) { g_failing.store(bytes); }

void failAllocationNumber(long n) {
  t_countdown = n > 0 ? n : 0;
  t_failing_on = false;
  if (n > 0) t_met = false;
}

void failAllocationsFromNumber(long n) {
  failAllocationNumber(n);
  t_failing_on = n > 0;
}

bool allocationFailureMet() { return t_met; }

std::size_t allocatedBytes() { return t_allocated; }

}  // namespace rktest

void* operator new(std::size_t size) {
  std::size_t armed = size;
  if (size != 0 && g_failing.compare_exchange_strong(armed, 0)) throw std::bad_alloc();
  if (t_countdown > 0 && --t_countdown == 0) {
    t_met = true;
    if (t_failing_on) t_countdown = 1;  // the next one fails as well
    throw std::bad_alloc();
  }
  const OperatorNew next = nextOperatorNew();
  if (!next) throw std::bad_alloc();
  void* block = next(size);
  t_allocated += size;
  return block;
}

// Arrays go through the same operator new, as the C++ library's own operator
// new[] does; the sanitizers' runtime serves new[] itself otherwise, past the
// armed failure. Their blocks are given back as scalar ones, as they were
// taken.
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete[](void* block) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }
