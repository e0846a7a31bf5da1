// Stand-ins for what lies under the saves, for the whole test binary: flock
// as the file systems give it whose locks behave otherwise, and a say in each
// write to a regular file. Each call goes to the real one until a test
// switches it, in a scope that switches it back.
#pragma once
#include <cstddef>
#include <functional>

namespace rktest::storage {

enum class Locks {
  kShared,         // the real ones: every copy sees every lock (a local disk)
  kGrantedToEach,  // every lock granted, seen by nobody else (NFS with local locks, FUSE)
  kFailing,        // every lock refused with ENOLCK (NFS whose lock service does not answer)
};
const char* describe(Locks locks);

// Called before each write to a regular file with its descriptor and the
// bytes asked for; returns how many of them the write takes (a short write,
// at least one), and may do what storage would meanwhile (stall, let another
// copy act).
using WriteHook = std::function<std::size_t(int fd, std::size_t size)>;

class Scope {
 public:
  explicit Scope(Locks locks, WriteHook hook = nullptr);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  WriteHook hook_;
};

}  // namespace rktest::storage
