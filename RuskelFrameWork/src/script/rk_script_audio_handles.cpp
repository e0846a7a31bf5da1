// The handle objects of the audio globals: reserved and one-shot sound effects
// (each holds a player index, -1 for none) and sound-group handles. Methods of a
// handle holding -1 do nothing and queries answer false; a method given another
// kind of object reports it and does nothing. Collecting a reserved handle frees
// its player; collecting a group handle drops its group's reference. A handle
// also keeps its player's generation at creation: once the player has been
// handed out again, the handle's release, term and dead leave the newer sound
// alone.
#include <cstdint>
#include <memory>
#include <string>

#include "audio/rk_audio_context.h"
#include "kernel/rk_error_log.h"
#include "rk_script_audio_internal.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"

namespace rk::script::audio {

using rk::audio::AudioContext;
using rk::audio::AudioPlayer;

// A handle's type is recognised by the address of its class object: the collectors and
// toHandleIndex compare block->cls with these addresses, not with the name strings. A copy of a
// class object would therefore not match.
const LuaClass kSoundEffectClass{"rk::script::audio::SoundEffect"};
const LuaClass kSystemSoundEffectClass{"rk::script::audio::SystemSoundEffect"};
const LuaClass kSoundEffect3DClass{"rk::script::audio::SoundEffect3D"};
const LuaClass kOneShotSoundEffectClass{"rk::script::audio::OneShotSoundEffect"};
const LuaClass kOneShotSoundEffect3DClass{"rk::script::audio::OneShotSoundEffect3D"};
const LuaClass kOneShot3DSoundEffectClass{"rk::script::audio::OneShot3DSoundEffect"};
// The object behind this class is a std::string and not a SoundHandle, so code that casts to
// SoundHandle must rule this class out first.
const LuaClass kSEGroupHandleClass{"rk::script::audio::SEGroupHandle"};

namespace {

using Guard = boost::lock_guard<boost::mutex>;

// The heap object behind the six sound handle kinds. pushHandle creates it, the Lua block then
// owns it, and collect deletes it. The index names a player in the pool of the handle's kind, so
// the same number in two pools means two different players.
struct SoundHandle {
  int index;
  std::uint32_t generation;
};

// What the methods of one handle type work on: its class, its pool and the
// prefix of its bindings' names.
struct NormalKind {
  // The kind types are never instantiated; they are passed as K to the templates below, which pick
  // class, pool and name prefix at compile time.
  static const LuaClass& cls() { return kSoundEffectClass; }
  static AudioContext::SoundEffectPool& pool(AudioContext& c) { return c.normalSoundEffects(); }
  static constexpr const char* kPrefix = "sound_effect_";
};
// This pool has a type of its own, which is why the callbacks below take the pool as auto& and
// only use calls that their pool provides.
struct SystemKind {
  static const LuaClass& cls() { return kSystemSoundEffectClass; }
  static AudioContext::SystemSoundPool& pool(AudioContext& c) { return c.systemSoundEffects(); }
  static constexpr const char* kPrefix = "system_sound_effect_";
};
struct ThreeDKind {
  static const LuaClass& cls() { return kSoundEffect3DClass; }
  static AudioContext::SoundEffectPool& pool(AudioContext& c) { return c.soundEffects3D(); }
  static constexpr const char* kPrefix = "sound_effect_3d_";
};
// Works on the same pool as NormalKind, so an index does not tell the two apart; only the handle's
// class does.
struct OneShotKind {
  static const LuaClass& cls() { return kOneShotSoundEffectClass; }
  static AudioContext::SoundEffectPool& pool(AudioContext& c) { return c.normalSoundEffects(); }
  static constexpr const char* kPrefix = "one_shot_sound_effect_";
};
// Shares the 3D pool with ThreeDKind and Locked3DKind. Unlike theirs, a handle of this kind does
// not release its player when it is collected.
struct OneShot3DKind {
  static const LuaClass& cls() { return kOneShotSoundEffect3DClass; }
  static AudioContext::SoundEffectPool& pool(AudioContext& c) { return c.soundEffects3D(); }
  static constexpr const char* kPrefix = "one_shot_sound_effect_3d_";
};
// Differs from OneShot3DKind in its class and reported name, in offering dead instead of term, and
// in releasing its player on collection.
struct Locked3DKind {
  static const LuaClass& cls() { return kOneShot3DSoundEffectClass; }
  static AudioContext::SoundEffectPool& pool(AudioContext& c) { return c.soundEffects3D(); }
  static constexpr const char* kPrefix = "one_shot_3d_sound_effect_";
};

// The player index of the handle at argument 1; -1 for a handle holding none,
// and for any other value, which is reported with the method's name.
template <class K>
int selfIndex(lua_State* L, const char* method) {
  // Argument 1 must still be on the stack, so callers run this before lua_settop. An index of -1
  // from a proper handle is returned without a report; only a value of another kind reaches the
  // lines below.
  if (auto* handle = toLuaObject<SoundHandle>(L, 1, K::cls())) return handle->index;
  // Builds the name for the report from three parts: for ThreeDKind and "setPan" the binding
  // prefix is followed by "sound_effect_3d_" and "setPan".
  const std::string name = std::string(RK_AUDIO_BINDING("")) + K::kPrefix + method;
  reportNullObject(name.c_str());
  return -1;
}

// Runs `work` with the context's pool under the audio lock for a handle that
// holds a player.
template <class K, class Work>
void withPool(int index, Work work) {
  // Tested before the context is fetched, because getInstance reports a missing context and a
  // handle without a player should stay silent.
  if (index < 0) return;
  AudioContext* c = AudioContext::getInstance();
  if (!c) return;
  // Held until work returns. boost::mutex is not recursive, so nothing called from work may take
  // this lock again, or the thread would block on itself.
  Guard guard(c->lock());
  work(*c, K::pool(*c), index);
}

template <class K, class Work>
int poolMethod(lua_State* L, const char* method, Work work) {
  // The handle is read first, then the work runs, and only then is the stack emptied. Further
  // arguments must be read by the caller beforehand. The callbacks may capture the caller's locals
  // by reference, since they run before this function returns.
  const int index = selfIndex<K>(L, method);
  withPool<K>(index, work);
  lua_settop(L, 0);
  return 0;
}

template <class K>
int setLoop(lua_State* L) {
  // Argument 1 is the handle itself, as in a Lua call written handle:setLoop(true), so the
  // script's first own argument sits at 2.
  const bool loop = toBoolArg(L, 2);
  return poolMethod<K>(L, "setLoop", [&](AudioContext&, auto& pool, int i) { pool.setLoop(i, loop); });
}

template <class K>
int setVolume(lua_State* L) {
  const float volume = toFloatArg(L, 2);
  return poolMethod<K>(L, "setVolume", [&](AudioContext&, auto& pool, int i) { pool.setVolume(i, volume); });
}

template <class K>
int setPan(lua_State* L) {
  const float pan = toFloatArg(L, 2);
  return poolMethod<K>(L, "setPan", [&](AudioContext&, auto& pool, int i) {
    // The pool may have no output for this player; the pan is then dropped and not kept for later.
    if (auto* output = pool.output(i)) output->setPan(pan);
  });
}

template <class K>
int setPos(lua_State* L) {
  const rk::math::Vector4 position{toFloatArg(L, 2), toFloatArg(L, 3), toFloatArg(L, 4), 0.0f};
  return poolMethod<K>(L, "setPos", [&](AudioContext&, auto& pool, int i) {
    if (AudioPlayer* player = pool.player(i)) player->setPos(position);
  });
}

// true pauses; false or nothing resumes.
template <class K>
int stop(lua_State* L) {
  const bool pause = toBoolArg(L, 2);
  return poolMethod<K>(L, "stop", [&](AudioContext&, auto& pool, int i) { pool.pause(i, pause); });
}

template <class K>
int fadeOut(lua_State* L) {
  const float seconds = toFloatArg(L, 2);
  return poolMethod<K>(L, "fadeOut", [&](AudioContext&, auto& pool, int i) { pool.fadeOut(i, seconds); });
}

template <class K>
int reset(lua_State* L) {
  // This is also registered as "play" in the method tables of the system and 3D handles, so a
  // change here alters how those sounds start.
  return poolMethod<K>(L, "reset", [](AudioContext&, auto& pool, int i) {
    if (AudioPlayer* player = pool.player(i)) player->reset();
  });
}

template <class K>
int setLock(lua_State* L) {
  const bool lock = toBoolArg(L, 2);
  return poolMethod<K>(L, "setLock", [&](AudioContext&, auto& pool, int i) {
    if (AudioPlayer* player = pool.player(i)) player->status().lock = lock ? 1 : 0;
  });
}

template <class K, class Question>
int query(lua_State* L, const char* method, Question question) {
  // Stays false when the handle holds no player, the value is of another kind or there is no
  // context, because the question is not asked in those cases. The script gets exactly one boolean
  // either way.
  bool answer = false;
  // selfIndex is evaluated as an argument, before withPool takes the lock, so a report about a
  // wrong object is written without holding it.
  withPool<K>(selfIndex<K>(L, method), [&](AudioContext&, auto& pool, int i) { answer = question(pool, i); });
  lua_settop(L, 0);
  lua_pushboolean(L, answer);
  return 1;
}

template <class K>
int isLock(lua_State* L) {
  return query<K>(L, "isLock", [](auto& pool, int i) { return pool.isLocked(i); });
}

// The play flag, read under the lock.
template <class K>
int isPlay(lua_State* L) {
  return query<K>(L, "isPlay", [](auto& pool, int i) { return pool.isPlay(i); });
}

// ---------------------------------------------------------- SoundEffect

int sound_effect_setName(lua_State* L) {
  const char* text = toTextArg(L, 2);
  const std::string name = text ? text : "";
  return poolMethod<NormalKind>(L, "setName", [&](AudioContext& c, auto& pool, int i) {
    // The file is looked up only when a name was given. A missing name or an unknown file leaves
    // the player's current sound as it is.
    if (rk::audio::SoundSlot* slot = text ? c.findSoundFile(name.c_str()) : nullptr) pool.setSound(i, slot);
  });
}

int sound_effect_set3DSound(lua_State* L) {
  // Read before the stack is emptied, and also the step that reports a wrong object.
  const int index = selfIndex<NormalKind>(L, "set3DSound");
  lua_settop(L, 0);
  // A handle with a player gets an error log entry and no change to its sound; a handle holding -1
  // logs nothing.
  if (index >= 0) debug::writeErrorLog(kSource, 905, RK_AUDIO_BINDING("sound_effect_set3DSound"));
  return 0;
}

int sound_effect_play(lua_State* L) {
  return poolMethod<NormalKind>(L, "play", [](AudioContext&, auto& pool, int i) {
    // Normal handles start through the player's play, while "play" on system and 3D handles is
    // bound to reset.
    if (AudioPlayer* player = pool.player(i)) player->play();
  });
}

// Does not look at argument 1, so unlike the other methods it does not report an object of another
// kind.
int noOperation(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

// Rows hold the name first and the function second, the reverse of LuaFunctionPair. The table is
// passed on without a length, so the null pair has to stay as the last row.
const rk::script::NamedBinding kSoundEffectMethods[] = {
    {"setName", rk::script::guarded<sound_effect_setName>},
    {"setLoop", rk::script::guarded<setLoop<NormalKind>>},
    {"setVolume", rk::script::guarded<setVolume<NormalKind>>},
    {"setPan", rk::script::guarded<setPan<NormalKind>>},
    {"set3DSound", rk::script::guarded<sound_effect_set3DSound>},
    {"set3DNoVirtualization", rk::script::guarded<noOperation>},
    {"setPos", rk::script::guarded<setPos<NormalKind>>},
    {"stop", rk::script::guarded<stop<NormalKind>>},
    {"fadeOut", rk::script::guarded<fadeOut<NormalKind>>},
    {"reset", rk::script::guarded<reset<NormalKind>>},
    {"setLock", rk::script::guarded<setLock<NormalKind>>},
    {"isLock", rk::script::guarded<isLock<NormalKind>>},
    {"isPlay", rk::script::guarded<isPlay<NormalKind>>},
    {"play", rk::script::guarded<sound_effect_play>},
    {nullptr, nullptr},
};

// ------------------------------------------------- names that only silence

// A system or 3D player given another name falls silent: its decoder is
// closed and its voice released, so the next tick ends the sound (or keeps a
// locked player reserved) instead of reading the closed stream.
template <class Pool>
void silence(Pool& pool, int i) {
  // Decoder and output are tested separately, so a player that has only one of them is still
  // silenced. Both callers come through poolMethod, so the audio lock is held here.
  if (auto* decoder = pool.decoder(i)) decoder->close();
  if (auto* output = pool.output(i)) output->release();
}

int system_sound_effect_setName(lua_State* L) {
  const char* text = toTextArg(L, 2);
  const std::string name = text ? text : "";
  return poolMethod<SystemKind>(L, "setName", [&](AudioContext& c, auto& pool, int i) {
    // The sound is cut only when the name is given and found; an unknown name leaves it playing.
    // The 3D version below silences the player whatever the argument is.
    if (text && c.findSoundFile(name.c_str())) silence(pool, i);
  });
}

int sound_effect_3d_setName(lua_State* L) {
  toTextArg(L, 2);
  return poolMethod<ThreeDKind>(L, "setName", [](AudioContext&, auto& pool, int i) { silence(pool, i); });
}

// ---------------------------------------------------- SystemSoundEffect

// (pause = true): only a boolean argument counts.
int system_sound_effect_stop(lua_State* L) {
  // stop(), stop(nil) and stop(0) all pause, and only stop(false) resumes. The shared stop
  // template differs: there a missing argument resumes.
  const bool pause = lua_type(L, 2) == LUA_TBOOLEAN ? lua_toboolean(L, 2) != 0 : true;
  const int index = selfIndex<SystemKind>(L, "stop");
  lua_settop(L, 0);
  // This goes through the context's own call and not through withPool, so no lock is taken at this
  // point.
  if (index >= 0)
    if (AudioContext* c = AudioContext::getInstance()) c->controlSystemSoundEffect(index, pause);
  return 0;
}

// Compared with the normal handles, set3DSound and setPos do nothing here, "play" is bound to
// reset, and there is no isLock, so a script cannot ask a system handle whether it is locked.
const rk::script::NamedBinding kSystemSoundEffectMethods[] = {
    {"setName", rk::script::guarded<system_sound_effect_setName>},
    {"setLoop", rk::script::guarded<setLoop<SystemKind>>},
    {"setVolume", rk::script::guarded<setVolume<SystemKind>>},
    {"setPan", rk::script::guarded<setPan<SystemKind>>},
    {"set3DSound", rk::script::guarded<noOperation>},
    {"set3DNoVirtualization", rk::script::guarded<noOperation>},
    {"setPos", rk::script::guarded<noOperation>},
    {"stop", rk::script::guarded<system_sound_effect_stop>},
    {"fadeOut", rk::script::guarded<fadeOut<SystemKind>>},
    {"reset", rk::script::guarded<reset<SystemKind>>},
    {"play", rk::script::guarded<reset<SystemKind>>},
    {"isPlay", rk::script::guarded<isPlay<SystemKind>>},
    {"setLock", rk::script::guarded<setLock<SystemKind>>},
    {nullptr, nullptr},
};

// -------------------------------------------------------- SoundEffect3D

const rk::script::NamedBinding kSoundEffect3DMethods[] = {
    {"setName", rk::script::guarded<sound_effect_3d_setName>},
    {"setLoop", rk::script::guarded<setLoop<ThreeDKind>>},
    {"setVolume", rk::script::guarded<setVolume<ThreeDKind>>},
    {"setPan", rk::script::guarded<setPan<ThreeDKind>>},
    {"setPos", rk::script::guarded<setPos<ThreeDKind>>},
    {"stop", rk::script::guarded<stop<ThreeDKind>>},
    {"fadeOut", rk::script::guarded<fadeOut<ThreeDKind>>},
    {"reset", rk::script::guarded<reset<ThreeDKind>>},
    {"play", rk::script::guarded<reset<ThreeDKind>>},
    {"setLock", rk::script::guarded<setLock<ThreeDKind>>},
    {"isLock", rk::script::guarded<isLock<ThreeDKind>>},
    {"isPlay", rk::script::guarded<isPlay<ThreeDKind>>},
    {nullptr, nullptr},
};

// ------------------------------------------------------------ one-shots

// The handle at argument 1 when it holds a player (reported as selfIndex does).
template <class K>
const SoundHandle* selfPlayer(lua_State* L, const char* method) {
  auto* handle = toLuaObject<SoundHandle>(L, 1, K::cls());
  // Called only for its report on a wrong object; the returned index is dropped.
  if (!handle) selfIndex<K>(L, method);
  // Folds the wrong object and the handle holding -1 into one null result, so callers need a
  // single test. The pointer refers to the handle's own object and must not be deleted by the
  // caller.
  return handle && handle->index >= 0 ? handle : nullptr;
}

int one_shot_sound_effect_term(lua_State* L) {
  const SoundHandle* handle = selfPlayer<OneShotKind>(L, "term");
  lua_settop(L, 0);
  if (handle)
    if (AudioContext* c = AudioContext::getInstance()) c->endNormalOneShot(handle->index, handle->generation);
  return 0;
}

template <class K>
int stop3D(lua_State* L, const char* method) {
  // Shared by term and dead, which differ only in the handle class they accept and the method name
  // used in a report.
  const SoundHandle* handle = selfPlayer<K>(L, method);
  lua_settop(L, 0);
  if (handle)
    if (AudioContext* c = AudioContext::getInstance()) c->stop3DSoundEffect(handle->index, handle->generation);
  return 0;
}

int one_shot_sound_effect_3d_term(lua_State* L) { return stop3D<OneShot3DKind>(L, "term"); }
int one_shot_3d_sound_effect_dead(lua_State* L) { return stop3D<Locked3DKind>(L, "dead"); }

const rk::script::NamedBinding kOneShotMethods[] = {
    {"isPlay", rk::script::guarded<isPlay<OneShotKind>>},
    {"term", rk::script::guarded<one_shot_sound_effect_term>},
    {nullptr, nullptr},
};
const rk::script::NamedBinding kOneShot3DMethods[] = {
    {"isPlay", rk::script::guarded<isPlay<OneShot3DKind>>},
    {"term", rk::script::guarded<one_shot_sound_effect_3d_term>},
    {nullptr, nullptr},
};
const rk::script::NamedBinding kLocked3DMethods[] = {
    {"isPlay", rk::script::guarded<isPlay<Locked3DKind>>},
    {"dead", rk::script::guarded<one_shot_3d_sound_effect_dead>},
    {nullptr, nullptr},
};

// ----------------------------------------------------------- collectors

// Takes the handle out of its block (so a second run does nothing) and gives
// its index and generation to `release` when it holds a player.
template <class Release>
int collect(lua_State* L, const LuaClass& cls, Release release) {
  LuaObjectBlock* block = luaObjectBlock(L, 1);
  // The class is compared before the cast, so a block of another type is left untouched. A null
  // object means that the handle has already been collected.
  if (block && block->cls == &cls && block->object) {
    auto* handle = static_cast<SoundHandle*>(block->object);
    // Cleared before the delete, so the block never points to freed memory.
    block->object = nullptr;
    // Index and generation are copied out because the handle is deleted before the release call
    // needs them.
    const SoundHandle held = *handle;
    delete handle;
    // A handle holding -1 does not ask for the context, so collecting it cannot cause a report
    // about a missing one.
    if (held.index >= 0)
      if (AudioContext* c = AudioContext::getInstance()) release(*c, held.index, held.generation);
  }
  lua_settop(L, 0);
  return 0;
}

int sound_effect_gc(lua_State* L) {
  return collect(L, kSoundEffectClass,
                 [](AudioContext& c, int i, std::uint32_t g) { c.releaseNormalSoundEffect(i, g); });
}
int system_sound_effect_gc(lua_State* L) {
  return collect(L, kSystemSoundEffectClass,
                 [](AudioContext& c, int i, std::uint32_t g) { c.releaseSystemSoundEffect(i, g); });
}
int sound_effect_3d_gc(lua_State* L) {
  return collect(L, kSoundEffect3DClass, [](AudioContext& c, int i, std::uint32_t g) { c.release3DSoundEffect(i, g); });
}
// Frees only the SoundHandle; the callback is empty, so a one-shot sound plays on after the script
// has dropped its handle. The class is a template argument because a collector receives nothing
// but the Lua state.
template <const LuaClass& Cls>
int one_shot_gc(lua_State* L) {
  return collect(L, Cls, [](AudioContext&, int, std::uint32_t) {});
}
// Unlike the other two one-shot kinds, this one gives its player back, so a script must keep the
// handle for as long as it wants the sound.
int one_shot_3d_sound_effect_gc(lua_State* L) {
  return collect(L, kOneShot3DSoundEffectClass,
                 [](AudioContext& c, int i, std::uint32_t g) { c.release3DSoundEffect(i, g); });
}

int group_handle_gc(lua_State* L) {
  LuaObjectBlock* block = luaObjectBlock(L, 1);
  if (block && block->cls == &kSEGroupHandleClass && block->object) {
    // The name goes however the release ends (its look-up allocates; the
    // collector's guard parks what it throws).
    const std::unique_ptr<std::string> name(static_cast<std::string*>(block->object));
    // By now the unique_ptr owns the string. The block has to let go of it before the release
    // call, which may throw; otherwise the block would keep pointing to a string that unwinding
    // frees.
    block->object = nullptr;
    if (AudioContext* c = AudioContext::getInstance()) c->releaseSoundEffectGroup(name->c_str());
  }
  lua_settop(L, 0);
  return 0;
}

// The generation of a player of the kind's pool, read under the audio lock.
template <class K>
std::uint32_t generationOf(int index) {
  // Stays 0 for an index of -1, without a context, or when the pool has no such player.
  std::uint32_t generation = 0;
  withPool<K>(index, [&](AudioContext&, auto& pool, int i) {
    if (AudioPlayer* player = pool.player(i)) generation = player->generation();
  });
  return generation;
}

// Bundles what pushHandle needs for one kind. The class is held by reference, so the address
// comparisons elsewhere see the original object.
struct HandleType {
  const LuaClass& cls;
  const rk::script::NamedBinding* methods;
  Collector collector;
  std::uint32_t (*generation)(int index);
};

const HandleType& handleType(HandleKind kind) {
  // The kind's integer value picks the row, so rows must follow the order of the HandleKind
  // enumerators. A new kind needs its row at the matching position, and also a place in the list
  // in toHandleIndex.
  static const HandleType kTypes[] = {
      {kSoundEffectClass, kSoundEffectMethods, guardedCollector<sound_effect_gc>, generationOf<NormalKind>},
      {kSystemSoundEffectClass, kSystemSoundEffectMethods, guardedCollector<system_sound_effect_gc>,
       generationOf<SystemKind>},
      {kSoundEffect3DClass, kSoundEffect3DMethods, guardedCollector<sound_effect_3d_gc>, generationOf<ThreeDKind>},
      {kOneShotSoundEffectClass, kOneShotMethods, guardedCollector<one_shot_gc<kOneShotSoundEffectClass>>,
       generationOf<OneShotKind>},
      {kOneShotSoundEffect3DClass, kOneShot3DMethods, guardedCollector<one_shot_gc<kOneShotSoundEffect3DClass>>,
       generationOf<OneShot3DKind>},
      {kOneShot3DSoundEffectClass, kLocked3DMethods, guardedCollector<one_shot_3d_sound_effect_gc>,
       generationOf<Locked3DKind>},
  };
  return kTypes[static_cast<int>(kind)];
}

}  // namespace

// Only the main thread hands out players, so the generation read just after
// the creator returned is the one the creator gave.
int pushHandle(lua_State* L, HandleKind kind, int index) {
  const HandleType& type = handleType(kind);
  // For an index of 0 or more, reading the generation takes the audio lock, so a creator must have
  // released that lock before calling this. With -1 the lock is not touched and the generation is
  // 0. The new SoundHandle passes to the Lua block and is freed by the kind's collector.
  return pushLuaObject(L, new SoundHandle{index, type.generation(index)}, type.cls, type.methods, type.collector);
}

bool toHandleIndex(lua_State* L, int arg, int& index) {
  // Set first, so each path that returns false leaves -1 behind.
  index = -1;
  LuaObjectBlock* block = luaObjectBlock(L, arg);
  if (!block || !block->object) return false;
  for (HandleKind kind : {HandleKind::SoundEffect, HandleKind::SystemSoundEffect, HandleKind::SoundEffect3D,
                          HandleKind::OneShotSoundEffect, HandleKind::OneShotSoundEffect3D,
                          HandleKind::OneShot3DSoundEffect}) {
    // The class must match before the cast in the next line, since block->object has no type of
    // its own.
    if (block->cls == &handleType(kind).cls) {
      index = static_cast<SoundHandle*>(block->object)->index;
      // True means that the value is a sound handle, not that it holds a player: a handle created
      // with -1 gives true and an index of -1, so callers should check both.
      return true;
    }
  }
  // A group handle ends up here too, since its class is not in the list.
  return false;
}

int pushGroupHandle(lua_State* L, const char* name) {
  // Holds only the end marker, so scripts can keep or drop a group handle but have no methods to
  // call on it.
  static const rk::script::NamedBinding kNoMethods[] = {{nullptr, nullptr}};
  // A null name is stored as an empty string. The string belongs to the Lua block until
  // group_handle_gc takes it and passes it to releaseSoundEffectGroup, so dropping the handle is
  // what gives the group up.
  return pushLuaObject(L, new std::string(name ? name : ""), kSEGroupHandleClass, kNoMethods,
                       guardedCollector<group_handle_gc>);
}

}  // namespace rk::script::audio
