/*
 * Keeps sound effect records under a hash of their name and lets Lua scripts drive them through a
 * task. A script call enters a lua_ function, which reads its arguments and the object, empties
 * the stack and calls the matching method; play3D and release then look a record up by hash and
 * name. The task's update walks the same map to refresh the volume of records with a player. The
 * map holds owning raw pointers, so a record has to be deleted along with its entry. pushNew ties
 * a new cache to its Lua object, and collecting that object marks the task as ended.
 */
#include "audio/rk_sound_effect_play_cache.h"

#include <map>
#include <string>

#include "audio/rk_audio_context.h"
#include "kernel/rk_error_log.h"
#include "res/rk_resource.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"

namespace rk::audio {

namespace {

constexpr const char* kSource = "src/audio/rk_sound_effect_play_cache";

#define RK_CACHE_DATA(name) "rk::audio::`anonymous-namespace'::SoundEffectPlayCacheData::" name
#define RK_CACHE_METHOD(name) "rk::audio::`anonymous-namespace'::lua_SoundEffectPlayCache_" name

// One cached 3D sound. Nothing ever gives a record a player, so a record lives
// only as long as the call that made it.
class SoundEffectPlayCacheData {
 public:
  // A null name is stored as an empty string, because building a std::string from a null pointer
  // is undefined.
  SoundEffectPlayCacheData(const char* name, const math::Vector4& position, bool loop, float volume, bool flag)
      : name_(name ? name : ""), position_(position), loop_(loop), volume_(volume), flag_(flag) {}
  ~SoundEffectPlayCacheData() {
    if (player_ < 0) return;
    if (state_ == 0 || state_ == 1) {
      debug::writeErrorLog(kSource, 90, RK_CACHE_DATA("~SoundEffectPlayCacheData"));
    } else if (AudioContext* context = AudioContext::getInstance()) {
      context->isNormalSEPlay(player_);
    }
  }

  const std::string& name() const { return name_; }
  int player() const { return player_; }

  // Plays the sound again with new settings: without a player, only reported.
  void replay(const math::Vector4& position, bool loop, float volume) {
    loop_ = loop;
    volume_ = volume;
    if (player_ >= 0) return;
    debug::writeErrorLog(kSource, 120, RK_CACHE_DATA("replay"));
    debug::writeErrorLog(kSource, 130, RK_CACHE_DATA("setPos"));
    debug::writeErrorLog(kSource, 140, RK_CACHE_DATA("setLoop"));
    debug::writeErrorLog(kSource, 150, RK_CACHE_DATA("setVol"));
  }
  void refreshVolume() {
    if (AudioContext* context = AudioContext::getInstance()) {
      // The lock covers both fetching the effect table and the call on it, and is let go when the
      // guard leaves scope.
      boost::lock_guard<boost::mutex> guard(context->lock());
      context->normalSoundEffects().setVolume(player_, volume_);
    }
  }

 private:
  std::string name_;
  math::Vector4 position_;
  bool loop_;
  float volume_ = 1.0f;
  bool flag_;
  int player_ = -1;
  int state_ = 2;
};

}  // namespace

// Different names can share one hash, hence the multimap and the name comparison in find.
struct SoundEffectPlayCache::Impl {
  std::multimap<std::uint32_t, SoundEffectPlayCacheData*> records;
  script::LuaObjectLinks links;

  // A null name is reported and gives 0. An ordinary name could hash to 0 as well, so the lookups
  // test the name pointer themselves.
  static std::uint32_t calcHash(const char* name) {
    if (!name) {
      debug::writeErrorLog(kSource, 60, "rk::audio::SoundEffectPlayCache::Impl::calcHash");
      return 0;
    }
    return static_cast<std::uint32_t>(res::nameKey(name));
  }
  SoundEffectPlayCacheData* find(std::uint32_t hash, const char* name) {
    auto range = records.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
      if (name && it->second->name() == name) return it->second;
    return nullptr;
  }
  // Deletes the record first, while the iterator still reaches it. The iterator is invalid
  // afterwards.
  void erase(std::multimap<std::uint32_t, SoundEffectPlayCacheData*>::iterator it) {
    delete it->second;
    records.erase(it);
  }
};

const script::LuaClass SoundEffectPlayCache::kLuaClass{
    "rk::audio::SoundEffectPlayCache", script::castToInterface<SoundEffectPlayCache, task::Task>};

SoundEffectPlayCache::SoundEffectPlayCache()
    : task::Task(kPriority, "SoundEffectPlayCashe"), impl_(std::make_unique<Impl>()) {
  setActive(true);
}

SoundEffectPlayCache::~SoundEffectPlayCache() {
  // Both steps need impl_, which is freed only after this body has run.
  impl_->links.clear();
  releaseAll();
}

void SoundEffectPlayCache::update(float) {
  for (auto it = impl_->records.begin(); it != impl_->records.end();) {
    if (!it->second) {
      // erase returns the entry after the removed one, so this path must not advance the iterator
      // again.
      it = impl_->records.erase(it);
      continue;
    }
    if (it->second->player() >= 0) it->second->refreshVolume();
    ++it;
  }
}

void SoundEffectPlayCache::play3D(const char* name, const math::Vector4& position, bool loop, float volume,
                                  bool flag) {
  const std::uint32_t hash = Impl::calcHash(name);
  // A known name goes to its existing record, so a second one is not added for it. The flag
  // argument has no effect on this path.
  if (SoundEffectPlayCacheData* record = impl_->find(hash, name)) {
    record->replay(position, loop, volume);
    return;
  }
  auto* record = new SoundEffectPlayCacheData(name, position, loop, volume, flag);
  if (record->player() < 0) {
    delete record;  // without a player there is nothing to keep
    return;
  }
  impl_->records.emplace(hash, record);
}

void SoundEffectPlayCache::release(const char* name) {
  const std::uint32_t hash = Impl::calcHash(name);
  auto range = impl_->records.equal_range(hash);
  for (auto it = range.first; it != range.second; ++it) {
    if (name && it->second->name() == name) {
      // The loop must end here, since the erased iterator can no longer be advanced.
      impl_->erase(it);
      return;
    }
  }
}

void SoundEffectPlayCache::releaseAll() {
  // The map holds dangling pointers from here until the clear below, so nothing may look a record
  // up in between.
  for (auto& entry : impl_->records) delete entry.second;
  impl_->records.clear();
}

std::size_t SoundEffectPlayCache::recordCount() const { return impl_->records.size(); }

// ------------------------------------------------------------ script object

namespace {

// Reads the object from stack slot 1, so it has to run before the stack is emptied. A null result
// is reported under the given method name, and the callers then skip their work.
SoundEffectPlayCache* self(lua_State* L, const char* method) {
  auto* cache = script::toLuaObject<SoundEffectPlayCache>(L, 1, SoundEffectPlayCache::kLuaClass);
  if (!cache) script::reportNullObject(method);
  return cache;
}

int lua_SoundEffectPlayCache_play3D(lua_State* L) {
  const char* text = script::toTextArg(L, 2);
  // Copied because Lua may collect the string once lua_settop has removed it from the stack.
  const std::string name = text ? text : "";
  const math::Vector4 position{script::toFloatArg(L, 3), script::toFloatArg(L, 4), script::toFloatArg(L, 5), 0.0f};
  const bool loop = script::toBoolArg(L, 6);
  const float volume = script::toFloatArg(L, 7);
  const bool flag = script::toBoolArg(L, 8);
  SoundEffectPlayCache* cache = self(L, RK_CACHE_METHOD("play3D"));
  lua_settop(L, 0);
  // After the stack is emptied, text is only compared with null, which keeps a missing string
  // apart from an empty one.
  if (cache) cache->play3D(text ? name.c_str() : nullptr, position, loop, volume, flag);
  return 0;
}

int lua_SoundEffectPlayCache_release(lua_State* L) {
  const char* text = script::toTextArg(L, 2);
  const std::string name = text ? text : "";
  SoundEffectPlayCache* cache = self(L, RK_CACHE_METHOD("release"));
  lua_settop(L, 0);
  if (cache) cache->release(text ? name.c_str() : nullptr);
  return 0;
}

int lua_SoundEffectPlayCache_releaseAll(lua_State* L) {
  SoundEffectPlayCache* cache = self(L, RK_CACHE_METHOD("releaseAll"));
  lua_settop(L, 0);
  if (cache) cache->releaseAll();
  return 0;
}

// The task manager alone deletes tasks: collecting the object ends the task,
// which the manager deletes at the end of its next pass.
int lua_SoundEffectPlayCache_gc(lua_State* L) {
  script::LuaObjectBlock* block = script::luaObjectBlock(L, 1);
  // The class is compared before the block is used, so an object of another class is left
  // untouched.
  if (block && block->cls == &SoundEffectPlayCache::kLuaClass) {
    if (auto* cache = script::toLuaObject<SoundEffectPlayCache>(L, 1, SoundEffectPlayCache::kLuaClass)) {
      cache->setActive(false);
      cache->setAlive(false);
    }
    // Comes last, as the cache above is still looked up through the Lua object.
    script::LuaObjectLinks::release(block);
  }
  lua_settop(L, 0);
  return 0;
}

const rk::script::NamedBinding kMethods[] = {
    {"play3D", rk::script::guarded<lua_SoundEffectPlayCache_play3D>},
    {"release", rk::script::guarded<lua_SoundEffectPlayCache_release>},
    {"releaseAll", rk::script::guarded<lua_SoundEffectPlayCache_releaseAll>},
    {nullptr, nullptr},
};

}  // namespace

void SoundEffectPlayCache::registerMethods(lua_State* L) { script::setMethods(L, kMethods); }

void SoundEffectPlayCache::setMetatable(lua_State* L) {
  script::setObjectMetatable(L, script::guardedCollector<lua_SoundEffectPlayCache_gc>);
}

// Leaves just the new object on the stack and returns 1, the number of results for Lua. The cache
// also records the block in its links, which its destructor clears.
int SoundEffectPlayCache::pushNew(lua_State* L) {
  lua_settop(L, 0);
  auto* cache = new SoundEffectPlayCache();
  script::LuaObjectBlock* block = nullptr;
  script::pushLuaObject(L, *cache, cache, kLuaClass, &block);
  cache->impl_->links.link(block);
  return 1;
}

}  // namespace rk::audio
