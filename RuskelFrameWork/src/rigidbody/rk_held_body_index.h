// The holders' records of the bodies they hold, and the index that finds a
// holder's record of a body by the two addresses, so that a note, a find and
// a release cost the same however many holders the body has. The index is a
// hash table whose buckets chain the records themselves: a record joins and
// leaves it without allocating, and only the bucket array grows.
#pragma once
#include <cstddef>

namespace rk::rigidbody {

class IRigidBodyHolder;

// One holder's entries of one body: in the body's chain, in the holder's and
// in its bucket of the index.
struct HeldBody {
  IRigidBodyHolder* holder = nullptr;
  const void* body = nullptr;
  std::size_t count = 0;
  HeldBody** chain = nullptr;  // the head of the body's chain
  HeldBody* body_prev = nullptr;
  HeldBody* body_next = nullptr;
  HeldBody* holder_prev = nullptr;
  HeldBody* holder_next = nullptr;
  HeldBody* index_next = nullptr;
  HeldBody** index_link = nullptr;  // what points at it in its bucket; null while out of the index
};

class HeldBodyIndex {
 public:
  HeldBodyIndex() = default;
  HeldBodyIndex(const HeldBodyIndex&) = delete;
  HeldBodyIndex& operator=(const HeldBodyIndex&) = delete;
  ~HeldBodyIndex();

  // The record of this holder and body in the index, else null.
  HeldBody* find(const void* body, const IRigidBodyHolder* holder);
  // Makes room for one more record; false, and the index as it was, when the
  // bucket array cannot grow.
  bool reserveOne() noexcept;
  // A record not in the index, whose holder and body are set, after a
  // reserveOne that succeeded.
  void insert(HeldBody& record) noexcept;
  // A record in the index.
  void erase(HeldBody& record) noexcept;

  std::size_t size() const { return count_; }
  // The records every index's find has compared since the program started:
  // tests check that a note and a release compare few, however many holders
  // the body has.
  static std::size_t steps();

 private:
  HeldBody*& bucket(const void* body, const IRigidBodyHolder* holder) const;
  void link(HeldBody& record) noexcept;

  HeldBody** buckets_ = nullptr;
  std::size_t bucket_count_ = 0;  // the largest prime below 1 << bits_
  unsigned bits_ = 0;
  std::size_t count_ = 0;
};

}  // namespace rk::rigidbody
