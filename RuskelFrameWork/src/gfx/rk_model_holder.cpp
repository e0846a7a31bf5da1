#include "gfx/rk_model_holder.h"

#include <algorithm>
#include <new>
#include <unordered_set>
#include <vector>

namespace rk::gfx {

namespace {
// Never destroyed: holders may unregister during static teardown. Built in
// static storage, so that a first use in an object's end allocates nothing.
std::vector<IModelHolder*>& holders() {
  alignas(std::vector<IModelHolder*>) static unsigned char storage[sizeof(std::vector<IModelHolder*>)];
  static auto* list = new (storage) std::vector<IModelHolder*>;
  return *list;
}
}  // namespace

void registerModelHolder(IModelHolder* holder) { holders().push_back(holder); }

void unregisterModelHolder(IModelHolder* holder) {
  auto& list = holders();
  list.erase(std::remove(list.begin(), list.end(), holder), list.end());
}

void forgetModelEverywhere(const GModel* model) {
  for (IModelHolder* holder : holders()) holder->forgetModel(model);
}

namespace {
// One display per bullet may register: a set keeps leaving cheap. Built in
// static storage as the list above.
std::unordered_set<IGfxPartHolder*>& partHolders() {
  using Set = std::unordered_set<IGfxPartHolder*>;
  alignas(Set) static unsigned char storage[sizeof(Set)];
  static auto* set = new (storage) Set;
  return *set;
}
}  // namespace

void registerGfxPartHolder(IGfxPartHolder* holder) { partHolders().insert(holder); }
void unregisterGfxPartHolder(IGfxPartHolder* holder) { partHolders().erase(holder); }

void forgetGfxPartEverywhere(const void* part) {
  for (IGfxPartHolder* holder : partHolders()) holder->forgetGfxPart(part);
}

}  // namespace rk::gfx
