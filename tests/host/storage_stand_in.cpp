// The definitions below take the place of the C library's for every caller in
// the test binary (the host layer's saves included), and defer to it.
#include "storage_stand_in.h"

#include <dlfcn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

namespace rktest::storage {
namespace {

std::atomic<Locks> currentLocks{Locks::kShared};
// Points into the live Scope's own hook_, so it is valid only while that Scope stands; null means
// writes pass through whole.
std::atomic<const WriteHook*> currentHook{nullptr};

template <typename Function>
Function real(const char* name) {
  // RTLD_NEXT looks past this binary's own definition; a plain lookup could find the replacement
  // again and recurse without end.
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

const char* describe(Locks locks) {
  switch (locks) {
    case Locks::kShared: return "locks shared";
    case Locks::kGrantedToEach: return "locks granted to each";
    case Locks::kFailing: return "locks failing";
  }
  return "?";
}

Scope::Scope(Locks locks, WriteHook hook) : hook_(std::move(hook)) {
  currentLocks = locks;
  currentHook = hook_ ? &hook_ : nullptr;
}

// Puts back the defaults, not the values before, so an inner Scope's end also undoes an outer one.
// The pointer is cleared before hook_ is destroyed.
Scope::~Scope() {
  currentHook = nullptr;
  currentLocks = Locks::kShared;
}

}  // namespace rktest::storage

extern "C" int flock(int fd, int operation) noexcept {
  using rktest::storage::Locks;
  static const auto next = rktest::storage::real<int (*)(int, int)>("flock");
  switch (rktest::storage::currentLocks.load()) {
    // Success without taking a lock, so two holders of one file both succeed.
    case Locks::kGrantedToEach: return 0;
    case Locks::kFailing: errno = ENOLCK; return -1;
    case Locks::kShared: break;
  }
  return next(fd, operation);
}

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  static const auto next = rktest::storage::real<ssize_t (*)(int, const void*, size_t)>("write");
  const rktest::storage::WriteHook* hook = rktest::storage::currentHook.load();
  struct stat st;
  // Pipes and terminals are left alone. For 100 bytes, a hook's 0 becomes 1 and 500 becomes 100.
  if (hook && size > 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    size = std::clamp<size_t>((*hook)(fd, size), 1, size);
  return next(fd, bytes, size);
}
