// The model object: its defaults and method table, placement, lighting and
// culling-box methods read back from the scene model, the animation methods
// and queue reaching a recording root, the shared drawing methods, and the
// null-object rule for objects released by scripts or deleted by the scene.
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "host/ui.h"

#include "col/rk_collision_obb.h"
#include "dds_writer/lib/dds_file.h"
#include "fs/rk_file_manager.h"
#include "gfx/rk_model.h"
#include "gfx/rk_model_draw_info.h"
#include "gfx/rk_studio_info.h"
#include "model_writer/lib/model_file.h"
#include "platform/driver/directx_driver/dx12units/rk_dx12_anime_unit.h"
#include "platform/driver/directx_driver/dx12units/rk_dx12_mesh_unit.h"
#include "platform/driver/directx_driver/dx12units/rk_dx12_node_unit.h"
#include "platform/driver/directx_driver/rk_directx12_model.h"
#include "script/rk_script_collision.h"
#include "script/rk_script_math.h"
#include "script/rk_script_model.h"
#include "script_graphics/graphics_fixture.h"

namespace graphicstest {
namespace {

using rk::gfx::Model;

// A root that is ready at once and records what the model asks of it.
class RecordingRoot : public rk::driver::directx::DxModelRoot12 {
 public:
  // The root keeps a reference to the fixture's string, so that string has to outlive it. Calls
  // append in the order they arrive, which lets one comparison check both the calls and their
  // order.
  explicit RecordingRoot(std::string& trace) : DxModelRoot12("recording"), trace_(trace) {}
  // Ready without a file, so a model given this root counts as loaded from the next check on.
  bool isReady() override { return true; }
  void changeAnime(int take) override { add("change" + std::to_string(take)); }
  // The blend is cut to four characters to keep the trace short: 0.5 prints as 0.500000 and is
  // recorded as 0.50, so take 0 gives shift0/0.50.
  bool shiftAnime(int take, float blend) override {
    add("shift" + std::to_string(take) + "/" + std::to_string(blend).substr(0, 4));
    return true;
  }
  void setPlayAnime(int value) override { add("play" + std::to_string(value)); }
  // Remembers the flag as well as recording it, so isLoopAnime can answer what the script set
  // last.
  void setLoopAnime(bool loop) override {
    loop_ = loop;
    add(loop ? "loop" : "once");
  }
  bool isLoopAnime() override { return loop_; }
  bool isEndOfAnime() override { return ended; }
  // Times are stored but not recorded, so setting one leaves no entry in the trace.
  void setNowAnimeTime(float time) override { now_ = time; }
  float getNowAnimeTime() override { return now_; }
  float getMaxAnimeTime() override { return 2.5f; }
  int getAnimeTakeNum() override { return 2; }
  // There are two takes, 0 and 1. Any other index gives the text none, so a script asking for take
  // 9 still gets a string.
  const char* getAnimeNameByNum(int index) override { return index == 0 ? "walk" : index == 1 ? "run" : "none"; }
  // An unknown name also writes take 0, the same number as walk. Only the returned false tells the
  // two apart.
  bool getAnimeID(int& take, const char* name) override {
    take = std::string(name) == "run" ? 1 : 0;
    return std::string(name) == "run" || std::string(name) == "walk";
  }
  // Recorded whenever the model's animation is advanced. Tests that run frames therefore search
  // the trace for a piece of text, while tests without frames compare it whole.
  void updateAnime(float seconds) override { add("anime" + std::to_string(seconds).substr(0, 4)); }
  void setShadowColor(std::uint32_t argb) override { shadow = argb; }
  // A null name stands for the model itself and succeeds with the identity. The one known frame,
  // muzzle, lies 2 along z; any other name fails and leaves the identity in the result.
  bool getFrameMatrix(rk::math::Matrix& out, const char* frame) override {
    out = rk::math::matrixIdentity();
    if (frame && std::string(frame) == "muzzle") out = rk::math::matrixTranslation(0, 0, 2);
    return !frame || std::string(frame) == "muzzle";
  }
  // Only w is recorded, cut to three characters: w = 1 with the flag set gives quat:arm/1.0/on for
  // the frame arm.
  void setFrameQuat(const char* frame, const rk::math::Vector4& q, bool flag) override {
    add(std::string("quat:") + frame + "/" + std::to_string(q.w).substr(0, 3) + (flag ? "/on" : "/off"));
  }
  void setDrawMode(const char* frame, int mode) override { add(std::string("mode:") + frame + "=" + std::to_string(mode)); }

  // Public, so a test can decide when the animation has ended without running time forward.
  bool ended = false;
  std::uint32_t shadow = 0;

 private:
  // Each entry ends with a blank, so expected traces end with one too.
  void add(const std::string& what) { trace_ += what + " "; }
  std::string& trace_;
  bool loop_ = false;
  float now_ = 0.0f;
};

// Adds the model manager and the trace to the graphics fixture. Scripts create the models, and the
// tests then look at the same objects from C++.
class ModelApi : public GraphicsApi {
 protected:
  // The manager exists before a test runs its first script, because createModel lists its models
  // there.
  void SetUp() override {
    GraphicsApi::SetUp();
    manager = rk::gfx::ModelManager::createInstance();
  }
  // The order matters: collecting a script object takes its model out of the manager's list, so
  // the manager must still exist when the script states go.
  void TearDown() override {
    rk::script::ScriptStateManager::destroyInstance();  // collects every model object first
    rk::gfx::ModelManager::destroyInstance();
    GraphicsApi::TearDown();
  }
  // Gives null when the object no longer has a model, as after the scene deleted it. Clears the
  // whole Lua stack, so it must not be called while a test still needs values there.
  Model* model(const char* global) {
    lua_getglobal(L, global);
    auto* m = rk::script::toLuaObject<Model>(L, -1, rk::script::gph::kModelClass);
    lua_settop(L, 0);
    return m;
  }
  // Gives the model of the global a recording root.
  RecordingRoot* giveRoot(const char* global) {
    // The global must hold a live model, since the result of the lookup is used unchecked. The
    // root is handed to the model; the returned pointer is for the test to read and set while that
    // model lives.
    auto* root = new RecordingRoot(trace);
    model(global)->setRoot(root);
    return root;
  }
  // Swapping empties the trace as it is read, so the next check sees only the calls made since
  // this one.
  std::string take() {
    std::string out;
    out.swap(trace);
    return out;
  }

  rk::gfx::ModelManager* manager = nullptr;
  std::string trace;
};

// The arguments to createModel do not place the model: it is created with 1, 2, 3 and still stands
// at the origin. The script counts the keys of the method table into a global for the check below.
TEST_F(ModelApi, NewModelDefaultsAndMethodTable) {
  ASSERT_EQ(run("m = createModel(1, 2, 3)\n"
                "check(m:isVisible() == false and m:isReady() == false, 'hidden, not ready')\n"
                "check(join(m:getPosition()) == '0,0,0', 'origin')\n"
                "check(join(m:getQuat()) == '0,0,0,1', 'no rotation')\n"
                "check(m:getLightMode() == 2, 'camera lighting')\n"
                "local n = 0 for k in pairs(getmetatable(m).__index) do n = n + 1 end\n"
                "count = n"),
            "");
  Model* m = model("m");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->getRenderCameraBit(), 1);
  EXPECT_EQ(m->getRenderPriority(), 0);
  EXPECT_EQ(m->getRoot(), nullptr);
  EXPECT_TRUE(manager->contains(m));
  // A replaced method reuses its key, so it is counted once: 4 shared + 74 own - 3 replaced = 75.
  lua_getglobal(L, "count");
  // The shared four, three of them replaced by the model's own 74.
  EXPECT_EQ(lua_tointeger(L, -1), 75);
  lua_settop(L, 0);
  // One name from the shared methods and one of the model's own, to show that both groups are in
  // the table.
  ASSERT_EQ(run("check(type(m.setRevSync) == 'function' and type(m.setFrameQuat) == 'function', 'names')"), "");
}

// Each case runs on a fresh model `m` and then its check reads the model.
TEST_F(ModelApi, SettersReachTheSceneModel) {
  struct Case {
    // A plain function pointer is enough because none of the lambdas captures anything.
    const char* code;
    bool (*holds)(Model&);
  };
  // Several cases pin down conversions. Missing numbers read as 0, so setQuat() gives 0,0,0,0 and
  // not the 0,0,0,1 of a new model. 6.9 is cut to 6 for the camera bits, and a draw mode of -1
  // arrives as 65535. Setting the size of a culling box that was not created does nothing and does
  // not create one.
  const Case cases[] = {
      {"m:setQuat()", [](Model& m) { return m.getRotQuat().x == 0 && m.getRotQuat().w == 0; }},
      {"m:setQuat(0, 0, 0.6, 0.8)", [](Model& m) { return m.getRotQuat().z == 0.6f && m.getRotQuat().w == 0.8f; }},
      {"m:setPosition(1, 2, 3)", [](Model& m) { return m.getPos().x == 1 && m.getPos().z == 3; }},
      {"m:setScaling(2, 3, 4)", [](Model& m) { return m.getScale().y == 3; }},
      {"m:setRenderBit(6)", [](Model& m) { return m.getRenderCameraBit() == 6; }},
      {"m:setRenderCameraBit(6.9)", [](Model& m) { return m.getRenderCameraBit() == 6; }},
      {"m:setShadowPlane(true) m:setShadow(1) m:setShadowCast(true)",
       [](Model& m) { return m.isShadowPlane() && m.isShadow() && m.isShadowCast(); }},
      {"m:setDrawMode(-1)", [](Model& m) { return m.getDrawMode() == 65535; }},
      {"m:setDrawMode(7)", [](Model& m) { return m.getDrawMode() == 7; }},
      {"m:setLightMode(1)", [](Model& m) { return m.getModelDrawInfo(0)->studio()->lightMode() == 1; }},
      {"m:setAmbientColor(0x80FF8000)",
       [](Model& m) {
         // The colour is packed as alpha, red, green, blue, and each byte is divided by 255:
         // 0x80FF8000 gives alpha 128/255, red 1, green 128/255 and blue 0.
         const rk::gfx::Color& c = m.getModelDrawInfo(0)->studio()->ambientColor();
         return c.getR() == 1.0f && c.getG() == 128.0f / 255.0f && c.getB() == 0.0f && c.getA() == 128.0f / 255.0f;
       }},
      {"m:setLightValid(3, true) m:setLightValid(4, true) m:setLightValid(4, false)",
       [](Model& m) {
         // Switching a light on adds an entry under its number and switching it off removes the
         // entry. Light 4 is therefore gone, and light 3 stays with type 0 because no data was set
         // for it.
         const auto& lights = m.getModelDrawInfo(0)->studio()->lights();
         return lights.size() == 1 && lights.count(3) == 1 && lights.at(3).type == 0;
       }},
      {"m:setLightData(2, 1, 0xFF0000FF, 0, 0, 1, 2, 3, 0, -1, 0, 50, 1, 0.5, 0.25, 0.125, 0.3, 0.6)",
       [](Model& m) {
         // The first argument, 2, is the light's number and the key here. The colour 0xFF0000FF is
         // opaque blue, stored in the order red, green, blue, alpha. After two zeros come the
         // position 1,2,3, the direction 0,-1,0 and the range 50; the last argument is phi.
         const rk::gfx::LightParameter& l = m.getModelDrawInfo(0)->studio()->lights().at(2);
         return l.type == 1 && l.diffuse[2] == 1.0f && l.diffuse[0] == 0.0f && l.diffuse[3] == 1.0f &&
                l.position[2] == 3.0f && l.direction[1] == -1.0f && l.range == 50.0f && l.attenuation2 == 0.125f &&
                l.phi == 0.6f;
       }},
      {"m:setSizeFrustumModel(5, 5, 5)", [](Model& m) { return m.cullingBody() == nullptr; }},
      {"m:createFrustumModel() m:setSizeFrustumModel(2, 3, 4)",
       [](Model& m) { return m.cullingBody() && m.cullingBody()->getSize().y == 3.0f; }},
      {"m:createFrustumModel() local t = createMatrix() t:translation(1, 2, 3) m:setOffseteFrustumModel(t)",
       [](Model& m) { return m.getCullingOffset().m[3][1] == 2.0f; }},
      {"m:createFrustumModel() m:releaseFrustumModel()", [](Model& m) { return m.cullingBody() == nullptr; }},
      {"m:setVisible(true)", [](Model& m) { return m.isVisible(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Each case assigns a new model to the global m, so nothing set by an earlier case can make a
    // later one pass.
    ASSERT_EQ(run(std::string("m = createModel() ") + c.code), "");
    Model* m = model("m");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(c.holds(*m));
  }
  // Checked once after the loop, so the log covers every case: correct calls report nothing, not
  // even the resize without a culling box.
  EXPECT_TRUE(log.empty()) << log.text();
}

TEST_F(ModelApi, YawPitchRollAndCalcTransformationBuildTheMatrix) {
  // The setters only store position and rotation; calcTransformation is the step that leaves a
  // valid matrix to read.
  ASSERT_EQ(run("m = createModel() m:setPosition(4, 5, 6) m:setYawPitchRoll(0, 0, 0) m:calcTransformation()"), "");
  Model* m = model("m");
  EXPECT_TRUE(m->isMatrixValid());
  // The translation sits in the fourth row of the matrix, so m[3][0] is the x position, 4.
  EXPECT_EQ(m->getMatrix().m[3][0], 4.0f);
  // The yaw is a quarter turn, pi/2. The fourth value of getQuat is w, the cosine of half the
  // angle: cos(pi/4) = 0.7071068.
  ASSERT_EQ(run("m:setYawPitchRoll(1.5707963, 0, 0) check(near(select(4, m:getQuat()), 0.7071068), 'quaternion')"),
            "");
}

TEST_F(ModelApi, RootMethodsNeedALoadedRoot) {
  // Without a root these calls must neither raise a script error nor change their shape: the
  // bounding box still returns six numbers, and the material is nil.
  ASSERT_EQ(run("m = createModel() m:setShadowColor(255, 0, 0, 128) m:addAmbientColor(0xFF00FF00) "
                "m:calcUVOffset('body', 0.5, 0) check(m:getFrameMaterial() == nil, 'no root, no material') "
                "check(join(m:computeBoundingBox()) == '0,0,0,0,0,0', 'six zeros')"),
            "");
  RecordingRoot* root = giveRoot("m");
  // The same calls again, now with a root to receive them. The frame name as second argument of
  // setDrawMode sends the mode to that frame.
  ASSERT_EQ(run("m:setShadowColor(255, 0, 256, 128) m:addAmbientColor(0xFF00FF00) m:setDrawMode(-5, 'arm') "
                "check(join(m:computeBoundingBox('arm')) == '0,0,0,0,0,0', 'the root gives no box') "
                "mat = m:getFrameMaterial() check(type(mat) == 'userdata', 'the model material')"),
            "");
  // The script passes red 255, green 0, blue 256 and alpha 128. Alpha 128 is 0x80 and red is 0xFF;
  // blue does not spill over into green, which gives 0x80FF0000.
  EXPECT_EQ(root->shadow, 0x80FF0000u) << "alpha, red, green, blue; a channel of 256 counts as 0";
  EXPECT_EQ(root->getAddColor().getG(), 1.0f);
  EXPECT_EQ(root->getAddColor().getR(), 0.0f);
  // A mode of -5 arrives as 65535, just as -1 does. Keeping only the low 16 bits would have given
  // 65531, so negative modes are not simply cut.
  EXPECT_EQ(take(), "mode:arm=65535 ");
  EXPECT_EQ(model("m")->getDrawMode(), 1) << "a frame's draw mode goes to the root";
  // The material object outlives nothing: once the model is collected it reads null.
  ASSERT_EQ(run("m = nil collectgarbage() collectgarbage() mat:setValid(true)"), "");
  EXPECT_EQ(manager->models().size(), 0u);
}

// Covers both directions: calls that must arrive at the root, and answers that must come back from
// it to the script.
TEST_F(ModelApi, AnimationMethodsReachTheRoot) {
  ASSERT_EQ(run("m = createModel()"), "");
  RecordingRoot* root = giveRoot("m");
  // A script boolean reaches setPlayAnime as a number, so false is recorded as play0. The name fly
  // is unknown to the root and gives 0.
  ASSERT_EQ(run("m:changeAnime(1) m:shiftAnime(0, 0.5) m:setLoopAnime(true) m:setPlayAnime(false)\n"
                "check(m:isLoopAnime() == true, 'loop')\n"
                "check(m:getAnimeTakeNum() == 2 and m:getAnimeNameByNum(1) == 'run', 'takes')\n"
                "check(m:getAnimeNameByNum(9) == 'none', 'outside the takes')\n"
                "check(m:getAnimeID('run') == 1 and m:getAnimeID('fly') == 0, 'ids')\n"
                "m:setNowAnimeTime(1.25) check(m:getNowAnimeTime() == 1.25 and m:getMaxAnimeTime() == 2.5, 'time')\n"
                "check(m:isEndOfAnime() == false, 'playing')"),
            "");
  // No frame has run, so no updateAnime entry is mixed in and the whole trace can be compared. The
  // queries leave no entries.
  EXPECT_EQ(take(), "change1 shift0/0.50 loop play0 ");
  // The end of the animation is the root's answer, whereas stopping and restarting below are read
  // from the model itself.
  root->ended = true;
  ASSERT_EQ(run("check(m:isEndOfAnime() == true, 'ended') m:setStopAnime()"), "");
  EXPECT_TRUE(model("m")->isStopAnime());
  ASSERT_EQ(run("m:setRestartAnime()"), "");
  EXPECT_FALSE(model("m")->isStopAnime());
}

// Take 0 is a valid answer and also the answer for a failure, so the test uses the message box and
// the log to tell the cases apart.
TEST_F(ModelApi, GetAnimeIDAsksAboutUnknownTakesAndReportsNoName) {
  ASSERT_EQ(run("m = createModel()"), "");
  giveRoot("m");
  // Turns each message box into one line of caption, text and flags, so a whole case can be
  // compared at once and a failure prints readably.
  auto shown = [&] {
    std::vector<std::string> out;
    for (const auto& b : boxes) out.push_back(b.caption + "|" + b.text + "|" + std::to_string(b.type));
    return out;
  };
  struct Case {
    const char* argument;
    int take;
    const char* box;  // caption|text|flags, or null for none
    bool reported;
  };
  // A number is accepted as a name, since Lua turns it into text: 7 is looked up as "7" and gets
  // the box for an unknown take. Nil and a table have no text, so they are reported in the log and
  // no box is shown.
  const Case cases[] = {
      {"'run'", 1, nullptr, false},
      {"'walk'", 0, nullptr, false},
      {"'fly'", 0, "確認|アニメーション「fly」は存在しません|48", false},
      {"7", 0, "確認|アニメーション「7」は存在しません|48", false},
      {"nil", 0, nullptr, true},
      {"{}", 0, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    boxes.clear();
    log.clear();
    // The answer goes into a global and is checked in a second script, so a failure shows whether
    // the call or its result was wrong.
    ASSERT_EQ(run(std::string("id = m:getAnimeID(") + c.argument + ")"), "");
    ASSERT_EQ(run("check(id == " + std::to_string(c.take) + ", tostring(id))"), "");
    EXPECT_EQ(shown(), c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    EXPECT_EQ(log.entries("rk::script::gph::`anonymous-namespace'::lua_Model_getAnimeID"), c.reported ? 1u : 0u);
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // entry begins with the source name.
    if (c.reported) { EXPECT_EQ(log.text().rfind("src/script/rk_script_graphics(", 0), 0u) << log.text(); }
  }
  // A model whose file is not there yet has no takes to name.
  boxes.clear();
  ASSERT_EQ(run("n = createModel() check(n:getAnimeID('fly') == 0, 'no root')"), "");
  EXPECT_TRUE(boxes.empty());
}

// Models that load real files from the data folder: the mesh, animation and
// node units are there, and the model manager goes before them.
class LoadedModelApi : public ModelApi {
 protected:
  // The units are created after the base set-up and before any script can load a model.
  void SetUp() override {
    ModelApi::SetUp();
    using namespace rk::driver::directx::directx12;
    DX12MeshUnit::createInstance();
    DX12AnimeUnit::createInstance();
    DX12NodeUnit::createInstance();
  }
  // Does not call the tear-down of ModelApi, because the units must go between the model manager
  // and the graphics fixture. Its first two steps are therefore repeated here, and a change to one
  // tear-down has to be made in the other too.
  void TearDown() override {
    rk::script::ScriptStateManager::destroyInstance();
    rk::gfx::ModelManager::destroyInstance();
    using namespace rk::driver::directx::directx12;
    DX12MeshUnit::destroyInstance();
    DX12AnimeUnit::destroyInstance();
    DX12NodeUnit::destroyInstance();
    // Works off the releases that were put off while models and units were destroyed, before the
    // base tear-down.
    context->drainDeferredRelease();
    GraphicsApi::TearDown();
  }
  // Writes the model file the description gives (it lists no textures).
  void describeModel(const std::string& path, const std::string& description) {
    // The folder is created first because writing the file does not depend on it being there
    // already. A failed assertion leaves only this helper, and the test itself carries on.
    modelfile::ModelFile file;
    std::vector<modelfile::TextureSource> textures;
    std::string error;
    ASSERT_TRUE(modelfile::parseDescription(description, file, textures, error)) << error;
    std::filesystem::create_directories(std::filesystem::path(data.file(path)).parent_path());
    ASSERT_TRUE(ddsfile::writeFile(data.file(path), file.bytes()));
  }
  // Runs task passes with the file manager's step until the global's model is ready.
  bool loadUntilReady(const char* global) {
    // Loading is spread over several passes, so the loop drives both managers by hand. It gives up
    // after 2000 passes with a pause of one millisecond between them, so a file that never loads
    // fails the test instead of hanging it. The global must hold a live model throughout.
    for (int i = 0; i < 2000 && !model(global)->isReady(); ++i) {
      rk::fs::FileManager::getInstance()->notify();
      rk::task::TaskManager::getInstance()->update(1.0f / 60.0f);
      if (!model(global)->isReady()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return model(global)->isReady();
  }
};

// On a file from the model writer, a take's name gives its index in the file
// and a name the file lacks gives the box and 0.
TEST_F(LoadedModelApi, GetAnimeIDOnALoadedFileAnswersTheTakesOfTheFile) {
  // The order of the take lines is what counts: idle, spin and bow become takes 0, 1 and 2. The
  // names are not in alphabetical order, so an index taken from sorted names would show up.
  describeModel("model/dancer/dancer.mdl", R"(
material 1 1 1 1
box 0 1 1 1
node body mesh 0
take idle 10
pos idle body 0 0 0 0
take spin 10
pos spin body 0 0 0 0
pos spin body 10 0 1 0
take bow 10
pos bow body 0 0 0 0
)");
  // The load call only starts the work; the takes can be asked for once the model reports ready.
  ASSERT_EQ(run("m = createModel() m:load('model/dancer/dancer.mdl')"), "");
  ASSERT_TRUE(loadUntilReady("m"));
  ASSERT_EQ(run("check(m:getAnimeTakeNum() == 3, 'takes') "
                "ids = join(m:getAnimeID('idle'), m:getAnimeID('spin'), m:getAnimeID('bow'))"),
            "");
  ASSERT_EQ(run("check(ids == '0,1,2', ids)"), "");
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(log.empty()) << log.text();
  // The 0 returned here is also the index of idle, so the message box is the only sign that jump
  // was not found. An unknown name is no binding error, hence no log entry.
  ASSERT_EQ(run("check(m:getAnimeID('jump') == 0, 'unknown')"), "");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "アニメーション「jump」は存在しません");
  EXPECT_EQ(boxes[0].caption, "確認");
  EXPECT_EQ(log.entries("rk::script::gph::`anonymous-namespace'::lua_Model_getAnimeID"), 0u) << log.text();
}

// The queue holds a change, a wait and a shift. The trace shows that they run one after another
// and only once the model has a root.
TEST_F(ModelApi, AnimationQueueRunsInTheFrameStep) {
  ASSERT_EQ(run("m = createModel() m:pushAnimQueueChange(1) m:pushAnimQueueWait(0.05) m:pushAnimQueueShift(0, 0.25) "
                "check(m:isRunAnimQueue(), 'queued before the root exists')"),
            "");
  // These frames must not use up entries: the model has no root yet, so it is not ready.
  frames(2);
  ASSERT_EQ(run("check(m:isRunAnimQueue(), 'a model that is not ready keeps its queue')"), "");
  giveRoot("m");
  // The first frame with a root already carries out the change. Reading the trace empties it, so
  // the search for the shift below cannot match something older.
  frames(1);
  EXPECT_NE(take().find("change1"), std::string::npos);
  // The wait of 0.05 stands before the shift, so more frames are needed to get past it.
  frames(4);
  EXPECT_NE(take().find("shift0/0.25"), std::string::npos);
  // These entries are pushed and cleared within one script, with no frame in between, so an empty
  // queue can only come from clearAnimQueue.
  ASSERT_EQ(run("check(not m:isRunAnimQueue(), 'worked through') m:pushAnimQueueLoop(true) m:pushAnimQueuePlay(true) "
                "m:pushAnimQueueEndOfWait() m:clearAnimQueue() check(not m:isRunAnimQueue(), 'cleared')"),
            "");
}

// The three entries differ in how complete their arguments are: all given with the right types,
// several of the wrong type, and the rest left out.
TEST_F(ModelApi, SoundEffectQueueEntryKeepsItsArguments) {
  ASSERT_EQ(run("m = createModel() local t = createMatrix() t:translation(0, 1, 0)\n"
                "m:pushAnimQueueSoundEffect('se/step.ogg', 'foot', 0.5, t, true)\n"
                "m:pushAnimQueueSoundEffect('se/shot.ogg', nil, 'loud', 7, 1)\n"
                "m:pushAnimQueueSoundEffect('se/hit.ogg', nil, '0.5')"),
            "");
  // A reference to the live queue. It can be read at leisure because no frame runs and the entries
  // stay where they are.
  const auto& queue = model("m")->animQueue();
  // Stops the test before the fixed indices below could read past the end.
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue[2].volume, 0.5f) << "a volume given as numeric text";
  EXPECT_EQ(queue[0].sound, "se/step.ogg");
  EXPECT_EQ(queue[0].frame, "foot");
  EXPECT_EQ(queue[0].volume, 0.5f) << "a fractional volume survives";
  EXPECT_EQ(queue[0].offset.m[3][1], 1.0f);
  EXPECT_EQ(queue[0].flag, 1);
  EXPECT_EQ(queue[1].frame, "");
  EXPECT_EQ(queue[1].volume, 1.0f) << "a volume that is not a number";
  EXPECT_EQ(queue[1].offset.m[3][1], 0.0f) << "identity for an offset that is not a matrix";
  EXPECT_EQ(queue[1].flag, 0) << "only a boolean counts as the flag";
}

// Setting a priority takes the model out and puts it back behind the last one of that priority.
// From a,b,c the three calls give a,c,b, then c,b,a, then c,b,a again, since c moves in front with
// -1.
TEST_F(ModelApi, RenderPriorityMovesTheModelBehindItsGroup) {
  ASSERT_EQ(run("a = createModel() b = createModel() c = createModel() b:setRenderPriority(5) "
                "a:setRenderPriority(5) c:setRenderPriority(-1)"),
            "");
  // A copy, so the later change of priority does not alter the order being checked.
  std::vector<rk::gfx::GModel*> order = manager->models();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], model("c"));
  EXPECT_EQ(order[1], model("b"));
  EXPECT_EQ(order[2], model("a"));
  // The value does not change, but the model still moves: c,b,a becomes c,a,b.
  ASSERT_EQ(run("b:setRenderPriority(5)"), "");
  EXPECT_EQ(manager->models()[2], model("b")) << "the same priority again goes to the end of its group";
}

// The model refers to a shape that the script owns, so the test follows that link through being
// set, replaced by nil and collected.
TEST_F(ModelApi, RevSyncTakesACollisionShape) {
  ASSERT_EQ(run("m = createModel() box = createCollisionOBB() m:setRevSync(box, 3)"), "");
  Model* m = model("m");
  EXPECT_NE(m->getRevSyncTarget(), nullptr);
  EXPECT_EQ(m->getRevSyncCameraNumber(), 3);
  // The camera number is stored even without a shape.
  ASSERT_EQ(run("m:setRevSync(nil, 1)"), "");
  EXPECT_EQ(m->getRevSyncTarget(), nullptr) << "no shape switches the reverse sync off";
  EXPECT_EQ(m->getRevSyncCameraNumber(), 1);
  // A shape collected while the model drives it is forgotten, not kept dangling.
  ASSERT_EQ(run("m:setRevSync(box, 0) box = nil collectgarbage() collectgarbage()"), "");
  EXPECT_EQ(m->getRevSyncTarget(), nullptr);
  // Frames after the collection must run without touching the shape that is gone.
  frames(2);
}

// One camera comes from the model's camera bits and the other from the second argument of
// setRevSync. The shape is read straight after the call, with no frame between, so the placement
// happens in the call itself.
TEST_F(ModelApi, RevSyncPlacesTheShapeBetweenTwoCameras) {
  ASSERT_EQ(run("c1 = createCamera(1) c3 = createCamera(3) c3:setEye(0, 5, 10) "
                "m = createModel() m:setPosition(2, 0, 0) m:setRenderCameraBit(0) box = createCollisionOBB()"),
            "");
  lua_getglobal(L, "box");
  auto* box = rk::script::toLuaObject<rk::collision::CollisionBody>(L, -1, rk::script::collision::kCollisionBodyClass);
  lua_settop(L, 0);
  ASSERT_NE(box, nullptr);
  rk::math::Vector4 centre{};
  ASSERT_EQ(run("m:setRevSync(box, 3)"), "");
  box->getCenter(centre);
  EXPECT_EQ(centre.x, 0.0f) << "camera bits 0 choose no camera";
  // 6 is binary 110 and selects cameras 1 and 2. Only camera 1 was created, so it supplies one
  // side and camera 3, from the argument, the other.
  ASSERT_EQ(run("m:setRenderCameraBit(6) m:setRevSync(box, 3)"), "");
  box->getCenter(centre);
  EXPECT_NE(centre.x, 0.0f) << "placed through cameras 1 and 3";
}

// The methods are called with a dot, so the script chooses self freely. A wrong self is no script
// error: run still returns empty text, and the caller gets false or zeros plus one log entry.
TEST_F(ModelApi, WrongOrDeadObjectsReportAndDoNothing) {
  const LuaCase cases[] = {
      {"a light as self", "local m = createModel() m.setPosition(createLight(0), 1, 2, 3)",
       "rk::script::gph::`anonymous-namespace'::lua_Model_setPosition"},
      {"nil as self", "local m = createModel() check(m.isReady(nil) == false, 'false')",
       "rk::script::gph::`anonymous-namespace'::lua_ModelIsReady"},
      {"a table as self", "local m = createModel() check(join(m.getPosition({})) == '0,0,0', 'zeros')",
       "rk::script::gph::`anonymous-namespace'::lua_Model_getPosition"},
      {"animation on nil", "local m = createModel() m.changeAnime(nil, 1)",
       "rk::script::gph::`anonymous-namespace'::lua_ModelChangeAnimation"},
      {"shared method on a light", "local m = createModel() m.setRevSync(createLight(0), nil, 0)",
       "rk::script::gph::lua_GModel_setRevSync"},
  };
  for (const LuaCase& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    EXPECT_EQ(run(c.code), "");
    EXPECT_EQ(log.entries(c.logEntry), 1u) << log.text();
  }
  // The log is cleared once more because these two methods are the exception and must leave it
  // empty.
  log.clear();
  ASSERT_EQ(run("local m = createModel() m.load(nil, 'x') m.setNowAnimeTime(nil, 1)"), "");
  EXPECT_TRUE(log.empty()) << "load and setNowAnimeTime do not report";
}

// Null-object entries of the model bindings, whichever file defines them,
// name the graphics bindings' source and the line of each binding's check.
TEST_F(ModelApi, NullObjectEntriesNameTheGraphicsSourceAndTheLineOfTheCheck) {
  // Each call passes nil as self to a different binding, so each should report from its own check.
  const std::pair<const char*, const char*> calls[] = {
      {"m.setPosition(nil, 1, 2, 3)", "lua_Model_setPosition"},
      {"m.getPosition(nil)", "lua_Model_getPosition"},
      {"m.changeAnime(nil, 1)", "lua_ModelChangeAnimation"},
      {"m.isLoopAnime(nil)", "lua_Model_isLoopAnime"},
      {"m.findFrameCenterPoint(nil, 'a')", "lua_Model_findFrameCenterPoint"},
      {"m.attachFrameEffect(nil, 0, 'a')", "lua_Model_attachFrameEffect"},
  };
  // Collects the reported places over all calls; a place that is already in the set means two
  // bindings gave the same line.
  std::set<std::string> places;
  for (const auto& [code, binding] : calls) {
    SCOPED_TRACE(binding);
    log.clear();
    ASSERT_EQ(run(std::string("local m = createModel() ") + code), "");
    // An entry is the source name with a line number in brackets, then the binding's name on the
    // next line. The closing bracket is part of the search text, and the line break added after
    // the name keeps a longer name with the same beginning from matching.
    const std::string text = log.text(), entry = std::string(")\nrk::script::gph::`anonymous-namespace'::") + binding;
    const std::size_t at = text.find(entry + "\n");
    ASSERT_NE(at, std::string::npos) << text;
    // Keeps everything up to and including the closing bracket, which is the source and line
    // without the binding's name.
    const std::string place = text.substr(0, at + 1);
    EXPECT_EQ(place.rfind("src/script/rk_script_graphics(", 0), 0u) << place;
    EXPECT_TRUE(places.insert(place).second) << "another binding reported the same line: " << place;
  }
}

// The opposite order to collection: the model goes first while the script still holds its object.
TEST_F(ModelApi, ModelDeletedByTheSceneLeavesItsObjectNull) {
  ASSERT_EQ(run("m = createModel() other = createModel() other:setPosition(1, 1, 1)"), "");
  giveRoot("m");
  manager->deleteModels();  // the scene's shut-down deletes every listed model
  // The script object still exists, but it no longer leads to a model.
  EXPECT_EQ(model("m"), nullptr);
  log.clear();
  // Methods on the dead object report and return defaults. The collection at the end belongs to
  // the test: collecting the two objects must not delete their models a second time.
  ASSERT_EQ(run("m:setPosition(1, 2, 3) check(m:isReady() == false, 'dead') m:pushAnimQueueWait(1) "
                "m = nil other = nil collectgarbage() collectgarbage()"),
            "");
  EXPECT_EQ(log.entries("rk::script::gph::`anonymous-namespace'::lua_Model_setPosition"), 1u);
}

// The model is made visible and given a root, so it would be advanced each frame if it were still
// listed.
TEST_F(ModelApi, CollectedObjectTakesItsModelOutOfTheScene) {
  ASSERT_EQ(run("m = createModel() m:setVisible(true)"), "");
  giveRoot("m");
  ASSERT_EQ(manager->models().size(), 1u);
  ASSERT_EQ(run("m = nil collectgarbage() collectgarbage()"), "");
  EXPECT_TRUE(manager->models().empty());
  frames(2);  // the per-frame step finds no dangling model
  // No animation step was recorded, so the removed model was not advanced either.
  EXPECT_EQ(take().find("anime"), std::string::npos);
}

TEST_F(ModelApi, AttachHangsAChildOnAFrame) {
  // Both matrices are calculated up front, because the frame methods build on the model's
  // transformation. The new matrix id serves as an offset that changes nothing.
  ASSERT_EQ(run("p = createModel() c = createModel() p:setPosition(1, 0, 0) p:calcTransformation() "
                "c:calcTransformation() id = createMatrix()"),
            "");
  giveRoot("p");
  giveRoot("c");
  // Joins the results with every -0 read as 0.
  ASSERT_EQ(run("function J(...) local t = values(...) for i = 2, t.n do t[i] = t[i] + 0 end "
                "return join(table.unpack(t, 1, t.n)) end"),
            "");
  log.clear();
  // The parent stands at 1,0,0 and muzzle adds 0,0,2, so the attached child reads 1,0,2. A normal
  // ignores translation and stays 0,0,1, while a point takes the offset too: 5,5,5 plus 1,0,2
  // gives 6,5,7.
  ASSERT_EQ(run("check(p:attach(c, 'nope', id) == false, 'unknown frame') "
                "check(J(c:getFramePosAndRot(nil, id)) == 'true,0,0,0,0,0,0', 'still free')\n"
                "c:detach() check(J(c:getFramePosAndRot(nil, id)) == 'true,0,0,0,0,0,0', 'detach of a free model')\n"
                "check(p:attach(c, 'muzzle', id) == true, 'attached')\n"
                "check(J(c:getFramePosAndRot(nil, id)) == 'true,1,0,2,0,0,0', 'the parent frame')\n"
                "check(join(c:mulFrameMtxCoord(0, 0, 0, nil, id)) == 'true,1,0,2', 'a point')\n"
                "local t = createMatrix() t:translation(5, 5, 5)\n"
                "check(join(p:mulFrameMtxNormal(0, 0, 1, 'muzzle', t)) == 'true,0,0,1', 'no translation')\n"
                "check(join(p:mulFrameMtxCoord(0, 0, 0, 'muzzle', t)) == 'true,6,5,7', 'offset x frame')\n"
                "r = createMatrix() check(p:calcFrameMtx(r) == true, 'no name: the model')"),
            "");
  Model* parent = model("p");
  Model* child = model("c");
  EXPECT_EQ(child->getParent(), parent);
  EXPECT_EQ(child->getAttachFrameName(), "muzzle");
  lua_getglobal(L, "r");
  // Points into the script's matrix, which the global r keeps alive after the stack is cleared.
  const rk::math::Matrix* written = rk::script::math::toMatrix(L, -1);
  lua_settop(L, 0);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->m[3][0], 1.0f) << "the model's transformation matrix";
  EXPECT_TRUE(log.empty()) << log.text();
  // An unknown frame is reported here, although attach refused one above without a log entry. The
  // matrix id must come through the failed call unchanged, since the check after the collection
  // uses it as an offset again.
  ASSERT_EQ(run("check(p:calcFrameMtx(id, 'nope') == false, 'unknown frame') c:detach()"), "");
  EXPECT_EQ(log.entries("rk::gfx::GModel::calcFrameMtx"), 1u);
  EXPECT_EQ(child->getParent(), nullptr);

  // A parent collected while its child hangs on it leaves the child free.
  ASSERT_EQ(run("p:attach(c, 'muzzle', id) p = nil collectgarbage() collectgarbage() "
                "check(J(c:getFramePosAndRot(nil, id)) == 'true,0,0,0,0,0,0', 'free again')"),
            "");
  EXPECT_EQ(child->getParent(), nullptr);
}

// Two kinds of failure are covered: a missing matrix, which the binding reports in the log, and
// frames that the root cannot find.
TEST_F(ModelApi, FrameMethodsWithMissingOffsetsOrFramesReport) {
  std::vector<std::string> boxes;
  // Takes over the message boxes for this test and stores caption and text as one string without a
  // separator.
  host::ui::setMessageBoxSink([&](const std::string& text, const std::string& caption, unsigned) {
    boxes.push_back(caption + text);
    return 1;
  });
  ASSERT_EQ(run("m = createModel() c = createModel()"), "");
  giveRoot("m");
  // A number or nothing in place of the matrix counts as missing. Each call is refused with one
  // log entry, and those that return values still return the full number of them.
  const LuaCase cases[] = {
      {"attach without an offset", "check(m:attach(c, 'muzzle', 1) == false, 'refused')",
       "rk::script::gph::`anonymous-namespace'::lua_Model_attach"},
      {"calcFrameMtx without a result", "check(m:calcFrameMtx(nil, 'muzzle') == false, 'nothing written')",
       "rk::script::gph::`anonymous-namespace'::lua_Model_calcFrameMtx"},
      {"getFramePosAndRot without a matrix", "m:getFramePosAndRot('muzzle', 3)",
       "rk::script::gph::`anonymous-namespace'::lua_Model_getFramePosAndRot"},
      {"mulFrameMtxCoord without an offset", "check(join(m:mulFrameMtxCoord(1, 2, 3, 'muzzle')) == 'false,0,0,0', 'zeros')",
       "rk::script::gph::`anonymous-namespace'::lua_Model_mulFrameMtxCoord"},
  };
  for (const LuaCase& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    EXPECT_EQ(run(c.code), "");
    EXPECT_EQ(log.entries(c.logEntry), 1u) << log.text();
  }
  EXPECT_EQ(model("c")->getParent(), nullptr);
  // Each search returns false first and then a fixed set of defaults: zeros for the sphere, box
  // and centre, and 0,1,0,0 for the plane. Scripts can therefore unpack the results without
  // checking first.
  ASSERT_EQ(run("check(join(m:findFrameSphere('muzzle')) == 'false,0,0,0,0', 'sphere') "
                "check(join(m:findFramePlane('muzzle')) == 'false,0,1,0,0', 'plane') "
                "check(join(m:findFrameAABB('muzzle')) == 'false,0,0,0,0,0,0', 'box') "
                "check(next(m:searchFrameNameBack('zle')) == nil, 'no names') "
                "check(join(m:findFrameCenterPoint('arm', 9)) == 'false,0,0,0', 'centre') "
                "m:setFrameQuat('arm', 0, 0, 0, 1, true)"),
            "");
  // The sink refers to the local list, so it has to be gone before the list is.
  host::ui::setMessageBoxSink({});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "\x83t\x83\x8C\x81[\x83\x80\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\n"
                      "arm \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1");
  // The rotation is the only call here that the recording root writes down, with w = 1 and the
  // flag on.
  EXPECT_EQ(take(), "quat:arm/1.0/on ");
}

}  // namespace
}  // namespace graphicstest
