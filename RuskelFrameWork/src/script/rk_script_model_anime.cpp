// The model object's animation methods (takes, loop, play, stop, time) and
// its animation queue, which the model manager works through every frame.
#include "host/ui.h"
#include "kernel/rk_device_context.h"
#include "rk_script_model_internal.h"
#include "script/rk_script_math.h"

namespace rk::script::gph {

using gfx::Model;

namespace {
// Every binding here takes the model from argument 1, reads its other arguments, calls the model
// and only then empties the Lua stack to leave its result. Without a model the setters and queue
// methods do nothing, while the getters answer false, 0 or nil, so the script carries on.
// Arguments must be read before the stack is cleared, because the clearing drops them.
int pushBool(lua_State* L, bool value) {
  lua_settop(L, 0);
  lua_pushboolean(L, value);
  return 1;
}
// A double holds every 32-bit unsigned value exactly, so take numbers and counts pass through
// without rounding.
int pushNumber(lua_State* L, double value) {
  lua_settop(L, 0);
  lua_pushnumber(L, value);
  return 1;
}
}  // namespace

int lua_ModelChangeAnimation(lua_State* L) {
  RK_MODEL_SELF("lua_ModelChangeAnimation");
  if (model) model->changeAnime(toIntArg(L, 2));
  return noResult(L);
}

int lua_ModelShiftAnimation(lua_State* L) {
  RK_MODEL_SELF("lua_ModelShiftAnimation");
  if (model) model->shiftAnime(toIntArg(L, 2), toFloatArg(L, 3));
  return noResult(L);
}

int lua_ModelSetLoopAnimation(lua_State* L) {
  RK_MODEL_SELF("lua_ModelSetLoopAnimation");
  if (model) model->setLoopAnime(toBoolArg(L, 2));
  return noResult(L);
}

int lua_ModelSetPlayAnimation(lua_State* L) {
  RK_MODEL_SELF("lua_ModelSetPlayAnimation");
  if (model) model->setPlayAnime(toBoolArg(L, 2) ? 1 : 0);
  return noResult(L);
}

int lua_Model_setStopAnime(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setStopAnime");
  if (model) model->setStopAnime();
  return noResult(L);
}

int lua_Model_setRestartAnime(lua_State* L) {
  RK_MODEL_SELF("lua_Model_setRestartAnime");
  if (model) model->setRestartAnime();
  return noResult(L);
}

int lua_Model_isLoopAnime(lua_State* L) {
  RK_MODEL_SELF("lua_Model_isLoopAnime");
  // False also stands for a missing model, because the && stops before the call.
  return pushBool(L, model && model->isLoopAnime());
}

int lua_Model_isEndOfAnime(lua_State* L) {
  RK_MODEL_SELF("lua_Model_isEndOfAnime");
  return pushBool(L, model && model->isEndOfAnime());
}

// The take number of the name. A loaded model that has no take of that name
// says so in a box and answers 0; an argument that is no name is reported.
int lua_Model_getAnimeID(lua_State* L) {
  RK_MODEL_SELF("lua_Model_getAnimeID");
  const char* given = toTextArg(L, 2);
  // Copied before the stack is cleared: once the argument is off the stack Lua may collect the
  // string, and the name is still needed for the look-up and the box.
  const std::string name = given ? given : "";
  lua_settop(L, 0);
  int take = 0;
  // Tests the pointer, not the copy, so an empty string still goes to the look-up and only a
  // non-text argument is reported here. A missing model was already logged above.
  if (model && !given) {
    reportModelBinding(RK_MODEL_BINDING("lua_Model_getAnimeID"), __LINE__);
  } else if (model && !model->getAnimeID(take, name.c_str())) {
    // Drops whatever a failed look-up may have left in take, so that failure answers 0.
    take = 0;
    // Before the file is loaded there is nothing to look the name up in.
    if (model->isReady()) {
      // The box still appears when there is no device context; it then gets a null window handle.
      DeviceContext* context = DeviceContext::getInstance();
      host::ui::messageBox(context ? context->getWindowHandle() : nullptr,
                           "アニメーション「" + name + "」は存在しません", "確認",
                           host::ui::MB_ICONEXCLAMATION | host::ui::MB_OK);
    }
  }
  // The cast makes the answer non-negative for Lua: a take of -1 would arrive as 4294967295.
  return pushNumber(L, static_cast<unsigned>(take));
}

int lua_Model_getAnimeTakeNum(lua_State* L) {
  RK_MODEL_SELF("lua_Model_getAnimeTakeNum");
  return pushNumber(L, model ? static_cast<unsigned>(model->getAnimeTakeNum()) : 0u);
}

int lua_Model_getAnimeNameByNum(lua_State* L) {
  RK_MODEL_SELF("lua_Model_getAnimeNameByNum");
  const char* name = model ? model->getAnimeNameByNum(toIntArg(L, 2)) : nullptr;
  // Copied while the model is still on the stack, so the push below doesn't depend on the model's
  // own storage.
  const std::string text = name ? name : "";
  lua_settop(L, 0);
  // Decides by the pointer, so a take with an empty name answers an empty string and only a
  // missing one answers nil.
  if (name)
    lua_pushstring(L, text.c_str());
  else
    lua_pushnil(L);
  return 1;
}

int lua_Model_getNowAnimeTime(lua_State* L) {
  RK_MODEL_SELF("lua_Model_getNowAnimeTime");
  return pushNumber(L, model ? model->getNowAnimeTime() : 0.0f);
}

int lua_Model_getMaxAnimeTime(lua_State* L) {
  RK_MODEL_SELF("lua_Model_getMaxAnimeTime");
  return pushNumber(L, model ? model->getMaxAnimeTime() : 0.0f);
}

int lua_Model_setNowAnimeTime(lua_State* L) {
  // Uses heldModel, so a call without a model is ignored with no error-log entry, unlike the other
  // bindings here.
  if (Model* model = heldModel(L)) model->setNowAnimeTime(toFloatArg(L, 2));
  return noResult(L);
}

int lua_Model_isRunAnimQueue(lua_State* L) {
  RK_MODEL_SELF("lua_Model_isRunAnimQueue");
  return pushBool(L, model && model->isRunAnimQueue());
}

int lua_Model_clearAnimQueue(lua_State* L) {
  RK_MODEL_SELF("lua_Model_clearAnimQueue");
  if (model) model->clearAnimQueue();
  return noResult(L);
}

int lua_Model_pushAnimQueueWait(lua_State* L) {
  RK_MODEL_SELF("lua_Model_pushAnimQueueWait");
  if (model) model->pushAnimQueueWait(toFloatArg(L, 2));
  return noResult(L);
}

int lua_Model_pushAnimQueueEndOfWait(lua_State* L) {
  RK_MODEL_SELF("lua_Model_pushAnimQueueEndOfWait");
  if (model) model->pushAnimQueueEndOfWait();
  return noResult(L);
}

int lua_Model_pushAnimQueuePlay(lua_State* L) {
  RK_MODEL_SELF("lua_Model_pushAnimQueuePlay");
  if (model) model->pushAnimQueuePlay(toBoolArg(L, 2) ? 1 : 0);
  return noResult(L);
}

int lua_Model_pushAnimQueueChange(lua_State* L) {
  RK_MODEL_SELF("lua_Model_pushAnimQueueChange");
  if (model) model->pushAnimQueueChange(toIntArg(L, 2));
  return noResult(L);
}

int lua_Model_pushAnimQueueShift(lua_State* L) {
  RK_MODEL_SELF("lua_Model_pushAnimQueueShift");
  if (model) model->pushAnimQueueShift(toIntArg(L, 2), toFloatArg(L, 3));
  return noResult(L);
}

int lua_Model_pushAnimQueueLoop(lua_State* L) {
  RK_MODEL_SELF("lua_Model_pushAnimQueueLoop");
  if (model) model->pushAnimQueueLoop(toBoolArg(L, 2));
  return noResult(L);
}

// Sound name; frame name (optional); volume (1 unless a number or numeric text); offset
// (identity unless a matrix object); flag (only a boolean counts).
int lua_Model_pushAnimQueueSoundEffect(lua_State* L) {
  RK_MODEL_SELF("lua_Model_pushAnimQueueSoundEffect");
  const std::string sound = toTextOrEmpty(L, 2);
  const std::string frame = toTextOrEmpty(L, 3);
  // The lua_isnumber test tells an omitted volume from an explicit 0: the text "0.5" gives 0.5, 0
  // stays 0, and nil or true gives 1.
  const float volume = lua_isnumber(L, 4) ? toFloatArg(L, 4) : 1.0f;
  const ::rk::math::Matrix* offset = math::toMatrix(L, 5);
  // lua_toboolean alone would take the number 0 or any string as true, since in Lua only nil and
  // false are false.
  const bool flag = lua_type(L, 6) == LUA_TBOOLEAN && lua_toboolean(L, 6);
  // The offset still belongs to argument 5, so it has to be used before noResult clears the stack.
  if (model)
    model->pushAnimQueueSoundEffect(sound.c_str(), frame.c_str(), volume, offset ? *offset : ::rk::math::matrixIdentity(),
                                    flag);
  return noResult(L);
}

}  // namespace rk::script::gph
