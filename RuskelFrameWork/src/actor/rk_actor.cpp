/*
 * Links actors with the components they list, so that either side can be deleted first. An actor's
 * entry pairs a component with its state number, and the component's holders_ keeps one record for
 * each such entry; ownership is a separate link that adds no entry. The manager's walk steps
 * entries by index, so while walking_ is set removals here only null an entry, and the manager
 * compacts the list afterwards. Components read and change their own state through their owner's
 * entry.
 */
#include "actor/rk_actor.h"

#include <algorithm>

#include "kernel/rk_error_log.h"
#include "kernel/rk_instance_table.h"

namespace rk::actor {

namespace {

constexpr const char* kSource = "src/actor/rk_actor";

// The manager when it exists, without a report: actors may outlive it at shut-down.
ActorManager* managerIfAny() {
  return singletonExists(InstanceSlot::ActorManager) ? static_cast<ActorManager*>(instanceSlot(InstanceSlot::ActorManager))
                                                      : nullptr;
}

// Takes out one occurrence only: a component pushed twice has two entries and two holders_
// records, and erasing one entry must leave the other's record.
template <class T>
void removeOne(std::vector<T*>& list, T* item) {
  auto found = std::find(list.begin(), list.end(), item);
  if (found != list.end()) list.erase(found);
}

}  // namespace

// ---------------------------------------------------------------------- Actor

Actor::Actor() = default;

Actor::~Actor() {
  // actorDeleted also clears the manager's current_, which is how stepActor learns that a
  // component deleted the actor it was stepping.
  if (ActorManager* manager = managerIfAny()) manager->actorDeleted(this);
  for (Entry& entry : entries_)
    if (entry.component) removeOne(entry.component->holders_, this);
  entries_.clear();
  for (ActorComponent* component : owned_) component->owner_ = nullptr;
  owned_.clear();
}

void Actor::destroy() {
  in_use_ = false;
  clearEntries();
  if (ActorManager* manager = managerIfAny()) manager->erase(this);
}

host::HResult Actor::initialize() {
  in_use_ = true;
  clearEntries();
  return host::S_OK;
}

void Actor::clearEntries() {
  // Runs from the back, so erasing outside a walk never shifts an entry still to be visited; three
  // entries go as 2, 1, 0.
  for (std::size_t i = entries_.size(); i-- > 0;)
    if (entries_[i].component) eraseEntryAt(i);
  if (!walking_) entries_.clear();
}

void Actor::eraseEntryAt(std::size_t index) {
  removeOne(entries_[index].component->holders_, this);
  if (walking_) {
    entries_[index].component = nullptr;
  } else {
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

void Actor::compactEntries() {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.component; }),
                 entries_.end());
}

// Both sides or neither: an entry the component does not know of would
// outlive the component.
void Actor::pushComponent(ActorComponent* component) {
  if (!component) return;
  entries_.push_back(Entry{component, 0});
  try {
    component->holders_.push_back(this);
  } catch (...) {
    entries_.pop_back();
    throw;
  }
}

void Actor::removeComponentEntry(ActorComponent* component) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // Entries nulled during a walk would match a null argument, hence the test on component.
    if (component && entries_[i].component == component) {
      eraseEntryAt(i);
      return;
    }
  }
}

int Actor::componentState(const ActorComponent* component) const {
  for (const Entry& entry : entries_)
    if (component && entry.component == component) return entry.state;
  return -1;
}

bool Actor::setComponentState(const ActorComponent* component, int state) {
  for (Entry& entry : entries_) {
    if (component && entry.component == component) {
      entry.state = state;
      return true;
    }
  }
  return false;
}

void Actor::setRun() {
  // stepEntry calls onRun for state 2 without asking readyCheck first.
  for (Entry& entry : entries_)
    if (entry.component && entry.state == 1) entry.state = 2;
}

bool Actor::isReady() const {
  // Exactly 1 is wanted: states 1 and 1 give true, 1 and 3 give false, and an actor without
  // components is ready.
  return std::all_of(entries_.begin(), entries_.end(),
                     [](const Entry& e) { return !e.component || e.state == 1; });
}

bool Actor::allComponentsInState(int state) const {
  return std::all_of(entries_.begin(), entries_.end(),
                     [state](const Entry& e) { return !e.component || e.state == state; });
}

int Actor::getComponentNum() const {
  return static_cast<int>(
      std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.component != nullptr; }));
}

// ------------------------------------------------------------- ActorComponent

ActorComponent::ActorComponent(Actor* owner, int kind) : kind_(kind) { setOwner(owner); }

ActorComponent::~ActorComponent() {
  // Every list that still holds this component lets go of it.
  while (!holders_.empty()) holders_.back()->removeComponentEntry(this);
  setOwner(nullptr);
}

void ActorComponent::destroy() {
  if (owner_) owner_->removeComponentEntry(this);
}

void ActorComponent::setOwner(Actor* owner) {
  if (owner_) removeOne(owner_->owned_, this);
  owner_ = owner;
  if (owner_) owner_->owned_.push_back(this);
}

int ActorComponent::state() const { return owner_ ? owner_->componentState(this) : -1; }

bool ActorComponent::isStarted() { return state() > 0; }

bool ActorComponent::isReady() { return state() > 2; }

void ActorComponent::getReady() {
  // From state 1 or above the entry jumps to 3, skipping readyCheck and onRun; from 4 this resumes
  // runStep.
  if (!isStarted()) {
    debug::writeErrorLog(kSource, 277, "rk::actor::ActorComponent::getReady");
    return;
  }
  owner_->setComponentState(this, 3);
}

void ActorComponent::setWait() {
  // In state 4 each update calls waitStep in place of runStep until the state is changed again.
  if (owner_) owner_->setComponentState(this, 4);
}

}  // namespace rk::actor
