// The camera object: defaults, setters read back through getters, shared
// cameras and their references, movers over task frames, conversions and
// view-volume tests, fog and flare settings in the scene's camera, and the
// null-object convention. The rig's frame buffer is 64 x 48.
#include "gfx/rk_camera.h"
#include "script_graphics/graphics_fixture.h"

namespace graphicstest {
namespace {

TEST_F(GraphicsApi, CameraMethodsReadBackWhatTheySet) {
  // The priority is also a bit number: camera 0 has bit 1, and camera -1 has bit 31, 2147483648.
  // normalSetup takes the aspect from the old viewport, 32 / 16 = 2, widens it to the buffer's 64,
  // so the height is 64 / 2 = 32, and centres it at (48 - 32) / 2 = 8. The default eye at z = 10
  // looks towards the origin, so the near point lies at 10 - 0.001 and a sphere at z = 50 is
  // behind it.
  const LuaCase cases[] = {
      {"defaults of a new camera",
       R"(local c = createCamera()
          check(c:getPriority() == 0 and c:getPriorityBit() == 1, 'camera 0')
          check(join(c:getEye()) == '0,0,10', 'eye')
          check(join(c:getAt()) == '0,0,0' and join(c:getUp()) == '0,1,0', 'at, up')
          check(near(c:getFovy(), 0.8552113) and near(c:getAspect(), 16 / 9), 'fovy, aspect')
          check(near(c:getDepthMin(), 0.001) and c:getDepthMax() == 1000, 'depth')
          check(join(c:getViewport()) == '0,0,64,48,0,1', 'viewport'))"},
      {"numbers are truncated and priorities wrap to 32 bits",
       R"(check(createCamera(2.9):getPriority() == 2, '2.9 is 2')
          check(createCamera('5'):getPriority() == 5, 'numeric string')
          local c = createCamera(-1)
          check(c:getPriority() == 4294967295 and c:getPriorityBit() == 2147483648, 'camera -1'))"},
      {"setters and getters",
       R"(local c = createCamera(1)
          c:setEye(1, 2, 3) c:setAt(4, 5, 6) c:setUp(0, 2, 0)
          c:setEyeOffset(0.5, 0, 0) c:setAtOffset(0, 0.25, 0) c:setViewOffset(1, 1, 1)
          c:setFovy(1.5) c:setAspect(2) c:setZDepth(0.5, 50)
          check(join(c:getEye()) == '1,2,3' and join(c:getAt()) == '4,5,6', 'eye/at')
          check(join(c:getUp()) == '0,2,0', 'up not normalised')
          check(join(c:getEyeOffset()) == '0.5,0,0', 'eye offset')
          check(join(c:getAtOffset()) == '0,0.25,0', 'at offset')
          check(join(c:getViewOffset()) == '1,1,1', 'view offset')
          check(c:getFovy() == 1.5 and c:getAspect() == 2, 'fovy, aspect')
          check(c:getDepthMin() == 0.5 and c:getDepthMax() == 50, 'z depth')
          c:setDepthMin(2) c:setDepthMax(20)
          check(c:getDepthMin() == 2 and c:getDepthMax() == 20, 'depth min/max')
          c:setViewport(-1, 2.7, 100, 50, 0.25, 0.75)
          check(join(c:getViewport()) == '4294967295,2,100,50,0.25,0.75', 'viewport')
          c:setFreeCameraMode(1) c:clean(1))"},
      {"two objects share one camera and count references",
       R"(local a, b = createCamera(3), createCamera(3)
          check(a:getRef() == 2, 'two references')
          a:setEye(7, 8, 9)
          check(join(b:getEye()) == '7,8,9', 'shared'))"},
      {"normal set-up fits the frame-buffer width",
       R"(local c = createCamera(1)
          c:setViewport(0, 0, 32, 16, 0, 1) c:normalSetup()
          check(join(c:getViewport()) == '0,8,64,32,0,1', 'fitted')
          check(c:getAspect() == 2, 'aspect from the old viewport')
          c:setViewport(0, 0, 64, 48, 0, 1) c:normalSetup()
          check(join(c:getViewport()) == '0,0,64,48,0,1', 'full height unchanged')
          check(near(c:getAspect(), 64 / 48), 'aspect'))"},
      {"yaw orbits the eye about the at point",
       R"(local c = createCamera(1)
          c:addYawPitchRoll(math.pi / 2, 0, 0)
          local x, y, z = c:getEye()
          check(near(x, 10, 1e-4) and near(y, 0, 1e-4) and near(z, 0, 1e-4), 'eye at (10, 0, 0)'))"},
      {"project and unproject through the same ray",
       R"(local c = createCamera(1)
          local x, y, d = c:calc3DTo2D(0, 0, 0)
          check(near(x, 32, 1e-3) and near(y, 24, 1e-3) and d > 0 and d < 1, 'centre of the screen')
          local r = values(c:calc2DTo3D(32, 24))
          check(r.n == 6 and near(r[1], 0, 1e-3) and near(r[2], 0, 1e-3) and near(r[3], 10 - 0.001, 1e-3), 'near point')
          check(near(r[4], 0, 1e-2) and near(r[6], 10 - 1000, 30), 'far point (float depth at a 1e6 depth ratio)')
          c:setViewport(0, 0, 0, 0, 0, 1)
          check(join(c:calc2DTo3D(1, 1)) == '0,0,10,0,0,10', 'an empty viewport: the eye twice'))"},
      {"view-volume tests",
       R"(local c = createCamera(1)
          check(c:isDisplaySphere(1, 0, 0, 0) == true, 'sphere at the origin')
          check(c:isDisplaySphere(1, 0, 0, 50) == false, 'sphere behind the eye')
          check(c:isDisplaySphere() == true, 'missing numbers read as 0')
          check(c:isDisplayCapsule(1, 2, 0, 1, 0, 0, 0, 0) == true, 'capsule')
          check(c:isDisplayCapsule(1, 2, 0, 1, 0, 500, 0, 0) == false, 'capsule far aside')
          check(c:isDisplayOBB(1, 1, 1, 0, 0, 0, 1, 0, 0, 0) == true, 'box')
          check(c:isDisplayOBB(1, 1, 1, 0, 0, 0, 1, 0, 0, 20) == false, 'box behind'))"},
      {"a view matrix stays in camera mode 1 only",
       R"(local c = createCamera(1)
          local m = createMatrix()
          c:setViewMatrix(m) c:calc()
          check(join(c:calc3DTo2D(0, 0, 0)) ~= '', 'conversions use eye, at, up'))"},
  };
  for (const LuaCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.code), "");
    // Collecting after each case destroys its cameras. Several cases use camera 1, and an eye of
    // 1, 2, 3 left over from the setter case would break the orbit case, which starts from the
    // default 0, 0, 10.
    collect();
  }
  // None of the cases may log, not even those with missing numbers or an empty viewport: these are
  // valid calls with defined answers.
  EXPECT_TRUE(log.empty()) << log.text();
}

// A point or camera that cannot be converted still answers numbers: the
// viewport's centre at depth -1, and the eye as both ends of the ray.
TEST_F(GraphicsApi, ScreenConversionsOfDegenerateCamerasAnswerNumbers) {
  // The point 5, 0, 10 has the same depth as the default eye, so the perspective divide would be
  // by zero. An eye on its target has no viewing direction, and equal near and far planes leave no
  // depth range to divide by.
  const LuaCase cases[] = {
      {"a point in the eye's plane", "c:setViewport(10, 20, 64, 48, 0, 1) p = {5, 0, 10}"},
      {"the eye on its target", "c:setViewport(10, 20, 64, 48, 0, 1) c:setAt(0, 0, 10)"},
      {"near equal to far", "c:setViewport(10, 20, 64, 48, 0, 1) c:setZDepth(5, 5)"},
  };
  for (const LuaCase& c : cases) {
    SCOPED_TRACE(c.name);
    // c and p are globals because the checks below run as separate chunks and could not see
    // locals.
    ASSERT_EQ(run(std::string("c = createCamera(2) p = {0, 0, 0} ") + c.code), "");
    // The expected centre is 10 + 64 / 2 = 42 and 20 + 48 / 2 = 44. A depth of -1 lies outside the
    // viewport's 0 to 1, so a script can tell the answer from a real projection. A NaN would fail
    // the comparison with 43.
    EXPECT_EQ(run("check(join(c:calc3DTo2D(p[1], p[2], p[3])) == '42,44,-1', join(c:calc3DTo2D(p[1], p[2], p[3])))\n"
                  "local x, y, d = c:calc3DTo2D(p[1], p[2], p[3]) check(x + 1 == 43, 'usable')"),
              "");
    // In the first case only the point is degenerate. The camera itself is sound and gives a real
    // ray, so the answer of the eye twice is not expected there.
    if (std::string(c.name) != "a point in the eye's plane") {
      EXPECT_EQ(run("check(join(c:calc2DTo3D(1, 1)) == '0,0,10,0,0,10', join(c:calc2DTo3D(1, 1)))"), "");
    }
    collect();
  }
  EXPECT_TRUE(log.empty()) << log.text();
}

TEST_F(GraphicsApi, CameraStateReachesTheSceneCamera) {
  // The global c holds a reference to camera 6 for the whole test, which keeps the raw pointer
  // fetched below valid across the later scripts.
  ASSERT_EQ(run(R"(c = createCamera(6)
    c:setFogEnable(0) c:setFogColor(0xFF808080) c:setFogStartLength(3) c:setFogEndLength(30)
    c:setFogTableMode(1.9) c:setFogVertexMode(2)
    c:set3DSoundDistanceFactor(2) c:set3DSoundRollOffFactor(3) c:set3DSoundZoomParam(4)
    c:setValidFlare(true) c:setFlarePosition(1, 2, 3) c:setFlareScale(0.5)
    c:setCameraMode(1))"),
            "");
  // The settings are read from the manager's camera, not through script getters, which proves that
  // the script object writes to the shared camera and keeps no copy of its own.
  rk::gfx::Camera* camera = rk::gfx::CameraManager::getInstance()->getCamera(6);
  ASSERT_NE(camera, nullptr);
  EXPECT_TRUE(camera->fogEnable()) << "0 is a true flag";
  EXPECT_EQ(camera->fogColor(), 0xFF808080u);
  EXPECT_EQ(camera->fogStart(), 3.0f);
  EXPECT_EQ(camera->fogEnd(), 30.0f);
  // The argument 1.9 is truncated to 1, not rounded to 2.
  EXPECT_EQ(camera->fogTableMode(), 1);
  EXPECT_EQ(camera->fogVertexMode(), 2);
  EXPECT_EQ(camera->soundDistanceFactor(), 2.0f);
  EXPECT_EQ(camera->soundRolloffFactor(), 3.0f);
  EXPECT_EQ(camera->soundZoomParam(), 4.0f);
  EXPECT_TRUE(camera->flareValid());
  EXPECT_EQ(camera->lenseFlare().position().z, 3.0f);
  EXPECT_EQ(camera->lenseFlare().scale(), 0.5f);
  EXPECT_EQ(camera->cameraMode(), 1);

  // A script view matrix stays in mode 1; the view offset does not apply.
  ASSERT_EQ(run("local m = createMatrix() m:translation(5, 6, 7) c:setViewMatrix(m) c:setViewOffset(1, 1, 1) c:calc()"),
            "");
  // The translation of a view matrix sits in row 3. The values 5 and 7 come through calc unchanged
  // although an offset of 1, 1, 1 was set before it.
  EXPECT_EQ(camera->viewMatrix().m[3][0], 5.0f);
  EXPECT_EQ(camera->viewMatrix().m[3][2], 7.0f);
  // The mode alone is not enough: calc has to run again before the script's matrix is replaced by
  // one built from eye, at and up.
  ASSERT_EQ(run("c:setCameraMode(0) c:calc()"), "");
  EXPECT_NE(camera->viewMatrix().m[3][0], 5.0f) << "mode 0 recomputes the view";

  // Each value checked below differs from the one set earlier, for instance an end of 100 after
  // 30, so a field that initFog skipped would be noticed.
  ASSERT_EQ(run("c:initFog()"), "");
  EXPECT_FALSE(camera->fogEnable());
  EXPECT_EQ(camera->fogColor(), 0xFF000000u);
  EXPECT_EQ(camera->fogStart(), 1.0f);
  EXPECT_EQ(camera->fogEnd(), 100.0f);
  EXPECT_EQ(camera->fogVertexMode(), 0);
  EXPECT_EQ(camera->fogTableMode(), 3);
}

// The last collected object destroys the camera; the number then makes a
// fresh one with the defaults.
TEST_F(GraphicsApi, CollectedCameraObjectsReleaseTheCamera) {
  // Both objects refer to camera 3, so its count is 2 and dropping one of them must leave the
  // camera in place.
  ASSERT_EQ(run("a, b = createCamera(3), createCamera(3) a:setEye(1, 1, 1)"), "");
  auto* cameras = rk::gfx::CameraManager::getInstance();
  ASSERT_NE(cameras->getCamera(3), nullptr);
  ASSERT_EQ(run("a = nil"), "");
  collect();
  ASSERT_NE(cameras->getCamera(3), nullptr);
  // A count of exactly 1 also shows that getCamera hands out the pointer without adding a
  // reference.
  EXPECT_EQ(cameras->getCamera(3)->count(), 1);
  ASSERT_EQ(run("b = nil"), "");
  collect();
  // With the last reference gone the manager has to forget the camera as well; a pointer left in
  // its slot would dangle.
  EXPECT_EQ(cameras->getCamera(3), nullptr);
  // The eye 1, 1, 1 set through a must not survive in the new camera with the same number.
  ASSERT_EQ(run("check(join(createCamera(3):getEye()) == '0,0,10', 'defaults again')"), "");
  EXPECT_TRUE(log.empty()) << log.text();

  // A collector run by hand releases once; on an empty object it reports.
  ASSERT_EQ(run("c = createCamera(4) local gc = getmetatable(c).__gc gc(c) gc(c) gc(createLight(0))"), "");
  EXPECT_EQ(cameras->getCamera(4), nullptr);
  // Of the three calls by hand the first releases the camera; the second finds the object empty
  // and the third gets a light, so two are reported. The count is read before c is dropped,
  // because Lua runs __gc on it once more when it is collected.
  EXPECT_EQ(log.entries("rk::script::gph::`anonymous-namespace'::lua_CameraDestructor"), 2u);
  ASSERT_EQ(run("c:setEye(1, 1, 1) c = nil"), "");
  collect();
  // setEye reports under setVector, the function name it logs with, so a search for the script
  // name would find nothing.
  EXPECT_EQ(log.entries("rk::script::gph::`anonymous-namespace'::lua_Camera_setVector"), 1u);
}

TEST_F(GraphicsApi, CameraMoversRunOverFrames) {
  // Two kinds of mover run side by side: moveToAt reaches its goal in a set time, while
  // trackingEye closes the gap like a spring. Neither changes the camera without task frames.
  ASSERT_EQ(run("c = createCamera(2) c:moveToAt(10, 0, 0, 1.0) c:trackingEye(0, 0, 20, 1.0)"), "");
  frames(30);  // half a second
  // After half of the one second the quarter sine gives 10 * sin(pi / 4), about 7.07, where a
  // linear move would give 5; the tolerance of 0.05 tells them apart.
  ASSERT_EQ(run(R"(local x = c:getAt()
    check(near(x, 10 * math.sin(math.pi / 4), 0.05), 'ease-out at half time: ' .. x)
    local _, _, z = c:getEye()
    check(z > 10 and z < 20, 'the spring closes part of the gap'))"),
            "");
  // 70 frames have now passed, more than the 60 of the timed move. The comparison is exact, so the
  // last step must store the goal itself and not a value close to it.
  frames(40);
  ASSERT_EQ(run("check(join(c:getAt()) == '10,0,0', 'the timed move lands on its goal') "
                "c:stopTrackingEye() e1 = select(3, c:getEye())"),
            "");
  // The eye is compared exactly with e1, so even a small leftover spring step while stopped would
  // fail.
  frames(10);
  ASSERT_EQ(run("check(select(3, c:getEye()) == e1, 'stopped') c:runTrackingEye()"), "");
  // runTrackingEye is called without a goal, so stopping must have kept it. The check also needs
  // the spring to be still short of 20 when it was stopped.
  frames(10);
  ASSERT_EQ(run("check(select(3, c:getEye()) > e1, 'resumed towards the same goal')"), "");
}

TEST_F(GraphicsApi, CameraMethodsOnOtherObjectsReportAndDoNothing) {
  // The methods are taken from a real camera and called with another self, which the colon syntax
  // would not allow. In the last case self is valid and the argument is wrong, so setViewMatrix
  // has to check both. A getter without a camera answers nil, not 0.
  const LuaCase cases[] = {
      {"a light as self", "local c = createCamera(1) c.setEye(createLight(0), 1, 2, 3)",
       "rk::script::gph::`anonymous-namespace'::lua_Camera_setVector"},
      {"nil as self", "local c = createCamera(1) check(c.getFovy(nil) == nil, 'no result')",
       "rk::script::gph::`anonymous-namespace'::lua_Camera_getFovy"},
      {"a light userdata", "local c = createCamera(1) c.setFovy(createLight(0), 1)",
       "rk::script::gph::`anonymous-namespace'::lua_Camera_setFovy"},
      {"not a matrix", "local c = createCamera(1) c:setViewMatrix(c)",
       "rk::script::gph::`anonymous-namespace'::lua_Camera_setViewMatrix"},
  };
  for (const LuaCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the log per case makes the count of 1 mean that this very call reported, and did so
    // once.
    log.clear();
    EXPECT_EQ(run(c.code), "");
    EXPECT_EQ(log.entries(c.logEntry), 1u) << log.text();
  }
  // The rejected setters were given other values, so the default eye shows that a failed call
  // writes nothing to camera 1.
  ASSERT_EQ(run("check(join(createCamera(1):getEye()) == '0,0,10', 'untouched')"), "");
}

}  // namespace
}  // namespace graphicstest
