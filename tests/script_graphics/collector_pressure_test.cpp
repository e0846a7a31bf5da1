// Objects that scripts make from an owner they hold nowhere else (a studio
// view from a fresh camera, a material from a fresh model) while the collector
// runs at every allocation: the owner may be collected while the new object
// is being made, and the new object must then never reach the freed owner.
// The address sanitizer build turns a slip into a failure.
#include <string>

#include "gfx/rk_model.h"
#include "script_graphics/graphics_fixture.h"

namespace graphicstest {
namespace {

class CollectorPressure : public GraphicsApi {
 protected:
  void SetUp() override {
    GraphicsApi::SetUp();
    manager = rk::gfx::ModelManager::createInstance();
    ASSERT_EQ(run("collectgarbage('setpause', 0) collectgarbage('setstepmul', 400)\n"
                  "function loadedModel() local m = createModel() m:load('model/none/none.mdl') return m end\n"
                  "function studio() return createCamera(9):getStudioInfo() end\n"
                  "-- A view made while its camera was held; the camera is let go after.\n"
                  "function heldStudio() local c = createCamera(9) local s = c:getStudioInfo() return s end"),
              "");
  }
  void TearDown() override {
    rk::script::ScriptStateManager::destroyInstance();  // collects every model object first
    rk::gfx::ModelManager::destroyInstance();
    GraphicsApi::TearDown();
  }
  rk::gfx::ModelManager* manager = nullptr;
};

TEST_F(CollectorPressure, ObjectsMadeFromAnOwnerNobodyHoldsNeverReachItOnceFreed) {
  // Each maker, then a use of what it made (a null object's use is reported).
  const char* makers[] = {
      "local s = studio() s:setAmbientColor(1, 2, 3, 4)",
      "local s = heldStudio() local d = s:getShaderSpotLightData() d:setEye(1, 2, 3)",
      "local s = heldStudio() s:createShadowPlane(0) local p = s:getShadowPlane(0) p:setDir(0, 1, 0)",
      "local m = loadedModel():getFrameMaterial() m:setValid(true)",
      "local chip = createGfxModel():createBillBoard():createBillboardChip() chip:setPos(1, 2, 3)",
      "local column = createGfxModel():createWindow():createMenu():addColumn('ONE')",
  };
  for (const char* maker : makers) {
    SCOPED_TRACE(maker);
    EXPECT_EQ(run(std::string("for i = 1, 1500 do ") + maker + " end collectgarbage()"), "");
  }
}

}  // namespace
}  // namespace graphicstest
