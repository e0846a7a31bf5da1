#include "task/rk_task.h"

#include <algorithm>
#include <list>
#include <unordered_map>

#include "kernel/rk_instance_table.h"

namespace rk::task {

namespace {
const SingletonReport kReport{"src/task/rk_task", "rk::task::TaskManager", 124, 138, 150};
}

struct TaskManager::Impl {
  std::multimap<int, Task*> tasks;
  std::list<Task*> pending;
  // Tasks of the running pass that are no longer alive, deleted once at its end.
  std::list<Task*> dead;
  // Where each held task is listed, so that a task leaves in the same time
  // however many tasks there are (of its priority, pending or dead).
  std::unordered_map<Task*, std::multimap<int, Task*>::iterator> in_tasks;
  std::unordered_map<Task*, std::list<Task*>::iterator> in_pending, in_dead;

  void list(Task* task) { in_tasks[task] = tasks.emplace(task->priority(), task); }
  bool updating = false;
  bool normalPause = false;
  bool normalPauseRequest = false;
};

// ------------------------------------------------------------------ Task

Task::Task(int priority, const std::string& name) : priority_(priority), name_(name) {
  if (TaskManager* manager = TaskManager::getInstance()) manager->add(this);
}

Task::~Task() {
  if (TaskManager* manager = static_cast<TaskManager*>(instanceSlot(InstanceSlot::TaskManager))) manager->remove(this);
}

// ----------------------------------------------------------- TaskManager

TaskManager* TaskManager::createInstance() { return singletonCreate<TaskManager>(InstanceSlot::TaskManager, kReport); }
TaskManager* TaskManager::getInstance() { return singletonGet<TaskManager>(InstanceSlot::TaskManager, kReport); }
void TaskManager::destroyInstance() { singletonDestroy<TaskManager>(InstanceSlot::TaskManager, kReport); }

TaskManager::TaskManager() : impl_(std::make_unique<Impl>()) {}
TaskManager::~TaskManager() = default;

void TaskManager::add(Task* task) {
  if (impl_->updating) {
    impl_->in_pending[task] = impl_->pending.insert(impl_->pending.end(), task);
  } else {
    impl_->list(task);  // multimap keeps insertion order among equals
  }
}

void TaskManager::remove(Task* task) {
  // A dead task deleted by someone else before the end of the pass: its entry
  // is already null, and the pass must not delete it a second time.
  Impl& m = *impl_;
  if (auto buried = m.in_dead.find(task); buried != m.in_dead.end()) {
    m.dead.erase(buried->second);
    m.in_dead.erase(buried);
    return;
  }
  if (auto listed = m.in_tasks.find(task); listed != m.in_tasks.end()) {
    if (m.updating) {
      listed->second->second = nullptr;
    } else {
      m.tasks.erase(listed->second);
    }
    m.in_tasks.erase(listed);
    return;
  }
  if (auto waiting = m.in_pending.find(task); waiting != m.in_pending.end()) {
    m.pending.erase(waiting->second);
    m.in_pending.erase(waiting);
  }
}

void TaskManager::update(float dt) {
  Impl& m = *impl_;
  for (Task* task : m.pending) m.list(task);
  m.pending.clear();
  m.in_pending.clear();

  m.updating = true;
  if (m.normalPauseRequest) {
    m.normalPause = true;
    m.normalPauseRequest = false;
  }
  // A task that throws (a script error does) ends the pass early; the
  // bookkeeping of what ran before it is done on the way out all the same.
  bool eraseNeeded = false;
  try {
    runPass(dt, eraseNeeded);
  } catch (...) {
    finishPass(true);
    throw;
  }
  finishPass(eraseNeeded);
}

void TaskManager::runPass(float dt, bool& eraseNeeded) {
  Impl& m = *impl_;
  const bool normalPause = m.normalPause;
  for (auto it = m.tasks.begin(); it != m.tasks.end(); ++it) {
    Task* task = it->second;
    if (!task) {
      eraseNeeded = true;
      continue;
    }
    if (normalPause && task->priority_ > 3) continue;
    if (!task->initialised_) {
      const bool ready = !task->paused_ && task->initStep(dt) == 0;
      if (!it->second) {  // deleted during its own step: nothing of it may be touched
        eraseNeeded = true;
        continue;
      }
      if (ready) task->initialised_ = true;
      if (!task->initialised_) continue;
    }
    if (!task->paused_ && task->active_) {
      if (task->wait_ == 0) {
        task->update(dt);
      } else {
        task->wait_ = std::max(0, task->wait_ - 1);
      }
    }
    if (it->second && !task->alive_) {
      m.in_dead[task] = m.dead.insert(m.dead.end(), task);
      m.in_tasks.erase(task);
      it->second = nullptr;
    }
    if (!it->second) eraseNeeded = true;
  }
}

void TaskManager::finishPass(bool eraseNeeded) {
  Impl& m = *impl_;
  m.updating = false;
  if (eraseNeeded) {
    for (auto it = m.tasks.begin(); it != m.tasks.end();) {
      it = it->second ? std::next(it) : m.tasks.erase(it);
    }
  }
  // One at a time, in the order found: a destructor that deletes another dead
  // task takes it off the list (remove), so nothing is deleted twice.
  while (!m.dead.empty()) {
    Task* task = m.dead.front();
    m.dead.pop_front();
    m.in_dead.erase(task);
    delete task;
  }
}

Task* TaskManager::findCurrentScriptTask() {
  for (Task* task : impl_->pending)
    if (task->isScriptTask()) return task;
  for (auto& entry : impl_->tasks)
    if (entry.second && entry.second->isScriptTask()) return entry.second;
  return nullptr;
}

void TaskManager::setPause(int priority, bool pause) {
  auto range = impl_->tasks.equal_range(priority);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second) it->second->paused_ = pause;
}

void TaskManager::setNormalPause(bool pause) {
  if (!pause) {
    impl_->normalPause = false;
  } else if (impl_->updating) {
    impl_->normalPauseRequest = true;
  } else {
    impl_->normalPause = true;
  }
}

bool TaskManager::isNormalPause() const { return impl_->normalPause; }
bool TaskManager::isUpdating() const { return impl_->updating; }

void TaskManager::deleteTasks(bool includeOwnedElsewhere) {
  // A task's destructor removes it from the map or the pending list, and may
  // delete other tasks: look the next victim up afresh every time.
  auto qualifies = [&](Task* task) { return task && (includeOwnedElsewhere || !task->isOwnedElsewhere()); };
  for (;;) {
    Task* victim = nullptr;
    for (auto& entry : impl_->tasks)
      if (qualifies(entry.second)) {
        victim = entry.second;
        break;
      }
    if (!victim)
      for (Task* task : impl_->pending)
        if (qualifies(task)) {
          victim = task;
          break;
        }
    if (!victim) break;
    delete victim;
  }
  if (includeOwnedElsewhere) {
    impl_->tasks.clear();
    impl_->pending.clear();
    impl_->in_tasks.clear();
    impl_->in_pending.clear();
  }
}

std::vector<Task*> TaskManager::tasks() const {
  std::vector<Task*> out;
  for (auto& entry : impl_->tasks)
    if (entry.second) out.push_back(entry.second);
  out.insert(out.end(), impl_->pending.begin(), impl_->pending.end());
  return out;
}

}  // namespace rk::task
