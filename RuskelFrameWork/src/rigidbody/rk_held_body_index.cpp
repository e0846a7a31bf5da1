// The index of the holders' records by (body, holder): buckets of records
// chained through the records, at most one record a bucket on average.
#include "rk_held_body_index.h"

#include <cstdint>
#include <new>

namespace rk::rigidbody {

namespace {

constexpr unsigned kFirstBits = 4;
std::size_t g_steps = 0;

// Both addresses mixed into every bit, so that holders a fixed stride apart
// (objects of one size from one allocator) spread over the buckets.
std::uint64_t mix(const void* body, const void* holder) {
  std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(body)) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(holder));
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  h *= 0x94D049BB133111EBull;
  return h;
}

}  // namespace

HeldBodyIndex::~HeldBodyIndex() { delete[] buckets_; }

std::size_t HeldBodyIndex::steps() { return g_steps; }

HeldBody*& HeldBodyIndex::bucket(const void* body, const IRigidBodyHolder* holder) const {
  return buckets_[mix(body, holder) >> (64 - bits_)];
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
  if (buckets_ && count_ < (std::size_t{1} << bits_)) return true;
  const unsigned bits = buckets_ ? bits_ + 1 : kFirstBits;
  if (bits >= 8 * sizeof(std::size_t) - 1) return false;
  HeldBody** fresh = new (std::nothrow) HeldBody*[std::size_t{1} << bits]();
  if (!fresh) return false;
  HeldBody** old = buckets_;
  const std::size_t oldCount = buckets_ ? std::size_t{1} << bits_ : 0;
  buckets_ = fresh;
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
