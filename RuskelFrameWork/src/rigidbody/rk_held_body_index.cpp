// The index of the holders' records by (body, holder): buckets of records
// chained through the records, at most one record a bucket on average.
#include "rk_held_body_index.h"

#include <cstdint>
#include <new>

namespace rk::rigidbody {

namespace {

constexpr unsigned kFirstBits = 4;
std::size_t g_steps = 0;

// The body's address scattered over all 64 bits.
std::uint64_t scatter(const void* body) {
  std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(body));
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

bool isPrime(std::size_t n) {
  if (n < 2 || n % 2 == 0) return n == 2;
  for (std::size_t d = 3; d <= n / d; d += 2)
    if (n % d == 0) return false;
  return true;
}

// The largest prime below n (n > 3), by trial division: some thousands of
// steps for a doubling that moves millions of records.
std::size_t primeBelow(std::size_t n) {
  std::size_t candidate = (n - 1) | 1;
  while (!isPrime(candidate)) candidate -= 2;
  return candidate;
}

}  // namespace

HeldBodyIndex::~HeldBodyIndex() { delete[] buckets_; }

std::size_t HeldBodyIndex::steps() { return g_steps; }

// A body's holders whose addresses follow one another take buckets that
// follow one another: holders made one after another that note the body in
// turn, and the body's end, walk the bucket array in order rather than all
// over it. The body's scattered address puts each body's run of holders
// somewhere else, and a prime count of buckets spreads holders a fixed
// stride apart over all of them.
HeldBody*& HeldBodyIndex::bucket(const void* body, const IRigidBodyHolder* holder) const {
  const std::uint64_t place = scatter(body) + (reinterpret_cast<std::uintptr_t>(holder) >> 4);
  return buckets_[place % bucket_count_];
}

HeldBody* HeldBodyIndex::find(const void* body, const IRigidBodyHolder* holder) {
  if (!buckets_) return nullptr;
  for (HeldBody* record = bucket(body, holder); record; record = record->index_next) {
    ++g_steps;
    if (record->body == body && record->holder == holder) return record;
  }
  return nullptr;
}

// Doubles the buckets when the records would outnumber them, and moves every
// record over: the cost of a move is spread over the records that made it.
bool HeldBodyIndex::reserveOne() noexcept {
  if (count_ < bucket_count_) return true;
  const unsigned bits = buckets_ ? bits_ + 1 : kFirstBits;
  if (bits >= 8 * sizeof(std::size_t) - 1) return false;
  const std::size_t count = primeBelow(std::size_t{1} << bits);
  HeldBody** fresh = new (std::nothrow) HeldBody*[count]();
  if (!fresh) return false;
  HeldBody** old = buckets_;
  const std::size_t oldCount = bucket_count_;
  buckets_ = fresh;
  bucket_count_ = count;
  bits_ = bits;
  for (std::size_t i = 0; i < oldCount; ++i) {
    for (HeldBody* record = old[i]; record;) {
      HeldBody* next = record->index_next;
      link(*record);
      record = next;
    }
  }
  delete[] old;
  return true;
}

void HeldBodyIndex::insert(HeldBody& record) noexcept {
  link(record);
  ++count_;
}

void HeldBodyIndex::link(HeldBody& record) noexcept {
  HeldBody*& head = bucket(record.body, record.holder);
  record.index_next = head;
  if (head) head->index_link = &record.index_next;
  record.index_link = &head;
  head = &record;
}

void HeldBodyIndex::erase(HeldBody& record) noexcept {
  *record.index_link = record.index_next;
  if (record.index_next) record.index_next->index_link = record.index_link;
  record.index_next = nullptr;
  record.index_link = nullptr;
  --count_;
}

}  // namespace rk::rigidbody
