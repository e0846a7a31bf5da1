// The audio table: volumes, music, the listener, the entry-SE list, the
// distance constants kept for scripts written for distance-based 3D sound, and
// the registration of every audio global. Each binding reads its arguments,
// empties the stack, acts, then pushes its results; none raises a Lua error.
#include <cfloat>
#include <string>

#include "audio/rk_audio_context.h"
#include "audio/rk_sound_effect_play_cache.h"
#include "rk_script_audio_internal.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"

namespace rk::script {

namespace audio {

using rk::audio::AudioContext;

namespace {

// getInstance reports a missing context; the binding then does nothing.
AudioContext* context() { return AudioContext::getInstance(); }

// Callers copy the text before lua_settop, because Lua may collect a string that has left the
// stack. A null pointer becomes "" since std::string can't be built from null; callers then test
// the pointer itself to tell a missing name from an empty one.
std::string textOf(const char* text) { return text ? text : ""; }

// Serves both as the closing step of bindings that only read arguments and as a complete binding:
// three names in kAudioFunctions map straight to it.
int noResults(lua_State* L) {
  lua_settop(L, 0);
  return 0;
}

// --------------------------------------------------------------- volumes

int setAudioVolume(lua_State* L) {
  // The read has to come before lua_settop, which removes the argument.
  const float volume = toFloatArg(L, 1);
  lua_settop(L, 0);
  if (AudioContext* c = context()) c->setMasterVolume(volume);
  return 0;
}

int setMusicTotalVolume(lua_State* L) {
  const float volume = toFloatArg(L, 1);
  lua_settop(L, 0);
  if (AudioContext* c = context()) c->setMusicTotalVolume(volume);
  return 0;
}

int setSoundEffectTotalVolume(lua_State* L) {
  const float volume = toFloatArg(L, 1);
  lua_settop(L, 0);
  if (AudioContext* c = context()) c->setSoundEffectTotalVolume(volume);
  return 0;
}

int setMusicVolume(lua_State* L) {
  const float volume = toFloatArg(L, 1);
  lua_settop(L, 0);
  if (AudioContext* c = context()) c->setMusicVolume(volume);
  return 0;
}

// ----------------------------------------------------------------- music

// (name, fade = 0, unused, volume): the volume is read once a third argument is
// there, so (name, 2) keeps 1.0 while (name, 2, nil) reads a missing volume as 0.
int playMusic(lua_State* L) {
  // The count has to be taken while the arguments are still on the stack. With ("a") the fade is 0
  // and the volume 1; with ("a", 2, nil, 0.5) the count is 4, so the fade is 2 and the volume 0.5.
  const int count = lua_gettop(L);
  const char* text = toTextArg(L, 1);
  const std::string name = textOf(text);
  const float fade = count >= 2 ? toFloatArg(L, 2) : 0.0f;
  const float volume = count >= 3 ? toFloatArg(L, 4) : 1.0f;
  lua_settop(L, 0);
  // Only the null test uses the old pointer here; the characters come from the copy. An empty
  // string is not null, so it still reaches the context.
  if (!text) return 0;
  if (AudioContext* c = context()) c->playMusic(name.c_str(), fade, volume);
  return 0;
}

int playSubMusic(lua_State* L) {
  const char* text = toTextArg(L, 1);
  const std::string name = textOf(text);
  lua_settop(L, 0);
  if (!text) return 0;
  if (AudioContext* c = context()) c->playSubMusic(name.c_str());
  return 0;
}

int stopMusic(lua_State* L) {
  lua_settop(L, 0);
  if (AudioContext* c = context()) c->stopMusic();
  return 0;
}

int pauseMusic(lua_State* L) {
  const bool pause = toBoolArg(L, 1);
  lua_settop(L, 0);
  // Pausing is the same context call as stopMusic, and resuming the same as restartMusic, so a
  // change to either affects both script names.
  if (AudioContext* c = context()) pause ? c->stopMusic() : c->restartMusic();
  return 0;
}

int restartMusic(lua_State* L) {
  lua_settop(L, 0);
  if (AudioContext* c = context()) c->restartMusic();
  return 0;
}

int fadeoutMusic(lua_State* L) {
  const float seconds = toFloatArg(L, 1);
  lua_settop(L, 0);
  if (AudioContext* c = context()) c->fadeoutMusic(seconds);
  return 0;
}

int endMusic(lua_State* L) {
  lua_settop(L, 0);
  // Ends the music as a fade of zero seconds, so it takes the fadeoutMusic path and not the
  // stopMusic one.
  if (AudioContext* c = context()) c->fadeoutMusic(0.0f);
  return 0;
}

int isPlayMusic(lua_State* L) {
  lua_settop(L, 0);
  AudioContext* c = context();
  // The null test comes first, so without a context the script gets false and still receives
  // exactly one result.
  lua_pushboolean(L, c && c->isPlayMusic());
  return 1;
}

// The three arguments are read and dropped; no context call follows, so the music's looping is not
// changed from here.
int setLoopMusic(lua_State* L) {
  toBoolArg(L, 1);
  toFloatArg(L, 2);
  toFloatArg(L, 3);
  return noResults(L);
}

int pushMainMusicStatus(lua_State* L) {
  lua_settop(L, 0);
  if (AudioContext* c = context()) c->pushMainMusicStatus();
  return 0;
}

int popMainMusicStatus(lua_State* L) {
  lua_settop(L, 0);
  if (AudioContext* c = context()) c->popMainMusicStatus();
  return 0;
}

int clearPushMainMusicStatus(lua_State* L) {
  lua_settop(L, 0);
  if (AudioContext* c = context()) c->clearMainMusicStatus();
  return 0;
}

int stopSubMusic(lua_State* L) {
  lua_settop(L, 0);
  if (AudioContext* c = context()) c->stopSubMusic();
  return 0;
}

int fadeOutSubMusic(lua_State* L) {
  const float seconds = toFloatArg(L, 1);
  lua_settop(L, 0);
  if (AudioContext* c = context()) c->fadeOutSubMusic(seconds);
  return 0;
}

// --------------------------------------------------- listener and cache

int setListnenerCamera(lua_State* L) {
  const int camera = toIntArg(L, 1);
  lua_settop(L, 0);
  if (AudioContext* c = context()) c->setListenerCameraNumber(camera);
  return 0;
}

// Stack handling is left to pushNew, whose return value goes back to Lua as the number of results.
int createSoundEffectPlayCache(lua_State* L) { return rk::audio::SoundEffectPlayCache::pushNew(L); }

// ------------------------------------------------------------- entry SE

int getEntrySEDataSize(lua_State* L) {
  lua_settop(L, 0);
  AudioContext* c = context();
  // Without a context the size is 0, so a script that loops over the entries does nothing instead
  // of meeting nil.
  lua_pushinteger(L, c ? static_cast<lua_Integer>(c->entrySE().size()) : 0);
  return 1;
}

// An index outside the list gives no values.
int getEntrySEData(lua_State* L) {
  // Indices count from 0, unlike usual Lua tables: with three entries, 0 to 2 are valid, while 3
  // and -1 return nothing. The sign is tested before the cast to unsigned, so the size comparison
  // only sees non-negative values.
  const std::int64_t index = toInt64Arg(L, 1);
  lua_settop(L, 0);
  AudioContext* c = context();
  if (!c || index < 0 || static_cast<std::uint64_t>(index) >= c->entrySE().size()) return 0;
  const rk::audio::SEEntry& entry = c->entrySE()[static_cast<std::size_t>(index)];
  // The name is pushed with its length, so Lua gets all of its bytes even if one of them is zero.
  // The order of the pushes is the order in which the script receives the values: name, x, y, z,
  // volume, flag.
  lua_pushlstring(L, entry.name.data(), entry.name.size());
  lua_pushnumber(L, entry.position.x);
  lua_pushnumber(L, entry.position.y);
  lua_pushnumber(L, entry.position.z);
  lua_pushnumber(L, entry.volume);
  lua_pushboolean(L, entry.flag != 0);
  // Has to match the number of pushes above, since Lua takes that many values from the top of the
  // stack.
  return 6;
}

// (name, x, y, z, w, flag): w is read and not kept; the volume is 1. Without a
// name nothing is appended.
int setEntrySEData(lua_State* L) {
  const char* text = toTextArg(L, 1);
  const std::string name = textOf(text);
  // The fourth component is fixed at 0 and does not come from the script's fifth argument.
  const rk::math::Vector4 position{toFloatArg(L, 2), toFloatArg(L, 3), toFloatArg(L, 4), 0.0f};
  toFloatArg(L, 5);
  const bool flag = toBoolArg(L, 6);
  lua_settop(L, 0);
  // The test comes after the stack is emptied, so a call without a name leaves the same clean
  // stack as a successful one.
  if (!text) return 0;
  if (AudioContext* c = context()) c->addEntrySE(name.c_str(), position, 1.0f, flag ? 1 : 0);
  return 0;
}

// ------------------------------------------------ constants and inert globals

template <int Value>
int pushConstant(lua_State* L) {
  lua_settop(L, 0);
  // Value is a compile-time integer, but lua_pushnumber hands it over as a floating-point number.
  // Four script names share this body: the roll-off minimum gets 0, while the roll-off maximum,
  // the roll-off default and the default distance factor get 1.
  lua_pushnumber(L, Value);
  return 1;
}

int get3DSoundMinDistanceFactor(lua_State* L) {
  lua_settop(L, 0);
  // FLT_MIN is the smallest positive normalised float, about 1.18e-38, not the most negative one,
  // so a script that divides by this factor does not divide by zero.
  lua_pushnumber(L, FLT_MIN);
  return 1;
}

int get3DSoundMaxDistanceFactor(lua_State* L) {
  lua_settop(L, 0);
  lua_pushnumber(L, FLT_MAX);
  return 1;
}

// Reads its three arguments and returns nothing; no sound is started.
int playOneShotSystemSE(lua_State* L) {
  toTextArg(L, 1);
  toFloatArg(L, 2);
  toFloatArg(L, 3);
  return noResults(L);
}

int dumpSoundEffectStatus(lua_State* L) {
  lua_settop(L, 0);
  if (AudioContext* c = context()) {
    // The lock is taken and given back at once, so the call can wait for a thread that holds it,
    // but it writes nothing.
    boost::lock_guard<boost::mutex> guard(c->lock());
  }
  return 0;
}

// Each row holds the function first and the script name second. The strings are what scripts call,
// so their exact spelling, as in setListnenerCamera or isSoundEffectLoding, is part of the
// interface. One function may stand under several names: setMusicVolume also answers to
// setVolPlayMusic. No end marker is needed because the length travels with the table.
const LuaFunctionPair kAudioFunctions[] = {
    {guarded<setAudioVolume>, "setAudioVolume"},
    {guarded<setMusicTotalVolume>, "setMusicTotalVolume"},
    {guarded<setSoundEffectTotalVolume>, "setSoundEffectTotalVolume"},
    {guarded<setMusicVolume>, "setMusicVolume"},
    {guarded<setMusicVolume>, "setVolPlayMusic"},
    {guarded<setNormalSEVolume>, "setNormalSEVolume"},
    {guarded<set3DSEVolume>, "set3DSEVolume"},
    {guarded<setSystemSEVolume>, "setSystemSEVolume"},
    {guarded<playMusic>, "playMusic"},
    {guarded<playSubMusic>, "playSubMusic"},
    {guarded<stopMusic>, "stopMusic"},
    {guarded<pauseMusic>, "pauseMusic"},
    {guarded<restartMusic>, "restartMusic"},
    {guarded<fadeoutMusic>, "fadeoutMusic"},
    {guarded<endMusic>, "endMusic"},
    {guarded<isPlayMusic>, "isPlayMusic"},
    {guarded<setLoopMusic>, "setLoopMusic"},
    {guarded<pushMainMusicStatus>, "pushMainMusicStatus"},
    {guarded<popMainMusicStatus>, "popMainMusicStatus"},
    {guarded<clearPushMainMusicStatus>, "clearPushMainMusicStatus"},
    {guarded<stopSubMusic>, "stopSubMusic"},
    {guarded<fadeOutSubMusic>, "fadeOutSubMusic"},
    {guarded<loadSEGroup>, "loadSEGroup"},
    {guarded<isSoundEffectLoding>, "isSoundEffectLoding"},
    {guarded<releaseSoundEffectFromGroup>, "releaseSoundEffectFromGroup"},
    {guarded<getSoundEffectName>, "getSoundEffectName"},
    {guarded<setSoundEffectRootFolder>, "setSoundEffectRootFolder"},
    {guarded<createSoundEffect>, "createSoundEffect"},
    {guarded<createSystemSoundEffect>, "createSystemSoundEffect"},
    {guarded<create3DSoundEffect>, "create3DSoundEffect"},
    {guarded<playOneShotSoundEffect>, "playOneShotSoundEffect"},
    {guarded<playOneShotSoundEffect3D>, "playOneShotSoundEffect3D"},
    {guarded<playOneShot3DSoundEffect>, "playOneShot3DSoundEffect"},
    {guarded<checkSoundEffectChannel>, "checkSoundEffectChannel"},
    {guarded<pushNormalSoundEffect>, "pushNormalSoundEffect"},
    {guarded<popNormalSoundEffect>, "popNormalSoundEffect"},
    {guarded<clearPushNormalSoundEffect>, "clearPushNormalSoundEffect"},
    {guarded<stopAllNormalSE>, "stopAllNormalSE"},
    {guarded<push3DSoundStatus>, "push3DSoundStatus"},
    {guarded<pop3DSoundStatus>, "pop3DSoundStatus"},
    {guarded<clearPush3DSoundStatus>, "clearPush3DSoundStatus"},
    {guarded<allStop3DSound>, "allStop3DSound"},
    {guarded<setListnenerCamera>, "setListnenerCamera"},
    {guarded<createSoundEffectPlayCache>, "createSoundEffectPlayCache"},
    {guarded<getEntrySEDataSize>, "getEntrySEDataSize"},
    {guarded<getEntrySEData>, "getEntrySEData"},
    {guarded<setEntrySEData>, "setEntrySEData"},
    {guarded<pushConstant<0>>, "get3DSoundRollOffMinParameter"},
    {guarded<pushConstant<1>>, "get3DSoundRollOffMaxParameter"},
    {guarded<pushConstant<1>>, "get3DSoundRollOffDefaultParameter"},
    {guarded<get3DSoundMinDistanceFactor>, "get3DSoundMinDistanceFactor"},
    {guarded<get3DSoundMaxDistanceFactor>, "get3DSoundMaxDistanceFactor"},
    {guarded<pushConstant<1>>, "get3DSoundDefaultDistanceFactor"},
    {guarded<playOneShotSystemSE>, "playOneShotSystemSE"},
    {guarded<noResults>, "setSoundEffectPause"},
    {guarded<noResults>, "clearSoundEffect"},
    {guarded<noResults>, "dumpAudioSETTY"},
    {guarded<dumpSoundEffectStatus>, "dumpSoundEffectStatus"},
};

}  // namespace

}  // namespace audio

// The length is computed from the array, so a new row is counted without further edits. The array
// has static storage, so the returned pointer stays valid for the whole run.
LuaFunctionTable audioFunctionTable() {
  return {audio::kAudioFunctions, static_cast<int>(sizeof audio::kAudioFunctions / sizeof audio::kAudioFunctions[0])};
}

}  // namespace rk::script
