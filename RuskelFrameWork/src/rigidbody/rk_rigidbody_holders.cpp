// The holders' register: the watches, told of every body's end, and for each
// body address the holders that hold it, told of that body's end alone.
#include <cstddef>
#include <memory>
#include <new>
#include <unordered_map>

#include "col/rk_shape_changes.h"
#include "rigidbody/rk_rigidbody_hooks.h"
#include "rk_held_body_index.h"

namespace rk::rigidbody {

namespace {

// Each body's chain of records, by the body's address, which an end walks;
// and every record by its body and holder, which a note and a release look
// up, so that neither walks the chain of a body with many holders. Map nodes
// keep their addresses, so a record's chain pointer may point at its body's
// slot. Made on the first note and never freed: holders and bodies may go
// during static teardown.
struct Notes {
  std::unordered_map<const void*, HeldBody*> chains;
  HeldBodyIndex records;
};
Notes* g_notes = nullptr;

// The watches in the order they joined. Constant-initialised pointers.
IRigidBodyHolder* g_first_watch = nullptr;
IRigidBodyHolder* g_last_watch = nullptr;

// A walk of the watches in progress: a watch that leaves moves its next one on.
struct WatchWalk {
  IRigidBodyHolder* next;
  WatchWalk* outer;
};
WatchWalk* g_walks = nullptr;

}  // namespace

struct HolderRegistry {
  // A holder that becomes a watch drops its notes: it is told of every end.
  static void watch(IRigidBodyHolder* holder) {
    if (holder->watch_) return;
    releaseAll(holder);
    linkWatch(holder);
  }
  static void linkWatch(IRigidBodyHolder* holder) {
    holder->watch_ = true;
    holder->next_ = nullptr;
    holder->prev_ = g_last_watch;
    (g_last_watch ? g_last_watch->next_ : g_first_watch) = holder;
    g_last_watch = holder;
  }
  static void unlinkWatch(IRigidBodyHolder* holder) {
    if (!holder->watch_) return;
    for (WatchWalk* walk = g_walks; walk; walk = walk->outer)
      if (walk->next == holder) walk->next = holder->next_;
    (holder->prev_ ? holder->prev_->next_ : g_first_watch) = holder->next_;
    (holder->next_ ? holder->next_->prev_ : g_last_watch) = holder->prev_;
    holder->prev_ = holder->next_ = nullptr;
    holder->watch_ = false;
  }

  // Nothing is noted unless every allocation succeeded: the record, the
  // body's slot and room in the index.
  static void hold(IRigidBodyHolder* holder, const void* body) {
    if (holder->watch_) return;
    if (!g_notes) g_notes = new Notes;
    if (HeldBody* record = g_notes->records.find(body, holder)) {
      ++record->count;
      return;
    }
    auto fresh = std::make_unique<HeldBody>();
    const auto slot = g_notes->chains.try_emplace(body, nullptr).first;
    if (!g_notes->records.reserveOne()) {
      if (!slot->second) g_notes->chains.erase(slot);
      throw std::bad_alloc();
    }
    HeldBody* record = fresh.release();
    HeldBody** chain = &slot->second;
    record->holder = holder;
    record->body = body;
    record->count = 1;
    record->chain = chain;
    record->body_next = *chain;
    if (*chain) (*chain)->body_prev = record;
    *chain = record;
    record->holder_next = holder->first_held_;
    if (holder->first_held_) holder->first_held_->holder_prev = record;
    holder->first_held_ = record;
    g_notes->records.insert(*record);
  }

  static void release(IRigidBodyHolder* holder, const void* body) {
    if (!g_notes) return;
    HeldBody* record = g_notes->records.find(body, holder);
    if (record && --record->count == 0) drop(*record);
  }
  static void releaseAll(IRigidBodyHolder* holder) {
    while (HeldBody* record = holder->first_held_) drop(*record);
  }

  // Takes the record out of both chains and the index and frees it; an
  // emptied chain that is its body's slot leaves the map.
  static void drop(HeldBody& record) {
    HeldBody** chain = record.chain;
    (record.body_prev ? record.body_prev->body_next : *chain) = record.body_next;
    if (record.body_next) record.body_next->body_prev = record.body_prev;
    IRigidBodyHolder* holder = record.holder;
    (record.holder_prev ? record.holder_prev->holder_next : holder->first_held_) = record.holder_next;
    if (record.holder_next) record.holder_next->holder_prev = record.holder_prev;
    const void* body = record.body;
    if (record.index_link) g_notes->records.erase(record);
    delete &record;
    if (*chain) return;
    const auto slot = g_notes->chains.find(body);
    if (slot != g_notes->chains.end() && &slot->second == chain) g_notes->chains.erase(slot);
  }

  static void tellWatches(const void* body) {
    WatchWalk walk{g_first_watch, g_walks};
    g_walks = &walk;
    while (IRigidBodyHolder* holder = walk.next) {
      walk.next = holder->next_;
      holder->forgetRigidBody(body);
    }
    g_walks = walk.outer;
  }

  // The body's chain leaves the map and its records the index before anyone
  // is told, so notes made while telling start a chain and records of their
  // own; each record is dropped before its holder is told, so a holder that
  // leaves takes out only records not yet reached.
  static void tellHolders(const void* body) {
    if (!g_notes) return;
    const auto slot = g_notes->chains.find(body);
    if (slot == g_notes->chains.end()) return;
    HeldBody* chain = slot->second;
    for (HeldBody* record = chain; record; record = record->body_next) {
      record->chain = &chain;
      g_notes->records.erase(*record);
    }
    g_notes->chains.erase(slot);
    while (HeldBody* record = chain) {
      IRigidBodyHolder* holder = record->holder;
      drop(*record);
      holder->forgetRigidBody(body);
    }
  }
};

IRigidBodyHolder::~IRigidBodyHolder() { unregisterRigidBodyHolder(this); }

void registerRigidBodyHolder(IRigidBodyHolder* holder) { HolderRegistry::watch(holder); }
void noteRigidBodyHeld(IRigidBodyHolder* holder, const void* body) { HolderRegistry::hold(holder, body); }
void noteRigidBodyReleased(IRigidBodyHolder* holder, const void* body) { HolderRegistry::release(holder, body); }
void noteNoRigidBodyHeld(IRigidBodyHolder* holder) { HolderRegistry::releaseAll(holder); }
void unregisterRigidBodyHolder(IRigidBodyHolder* holder) {
  HolderRegistry::unlinkWatch(holder);
  HolderRegistry::releaseAll(holder);
}

// The pair searches' copies are marked stale on every body's end, as they
// were when every group was told of it.
void forgetRigidBodyEverywhere(const void* body) {
  collision::noteShapeChange();
  HolderRegistry::tellWatches(body);
  HolderRegistry::tellHolders(body);
}

}  // namespace rk::rigidbody
