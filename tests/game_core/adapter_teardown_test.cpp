// The game's adapter run by the framework in this process (the GPU recording
// instead of drawing): however the run ends, nothing the game made for it
// outlives the run, a boot that fails or a save that throws included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/game_manager.h"
#include "host/gpu.h"
#include "host/ui.h"
#include "kernel/framework_test_support.h"
#include "kernel/rk_framework.h"
#include "kernel/rk_hr_exception.h"
#include "qv21_game_adapter.h"
#include "res/rk_res_save_loader.h"
#include "status/score_unit.h"
#include "support/env_guard.h"
#include "support/error_log_capture.h"
#include "support/game_run.h"
#include "support/shader_pack.h"
#include "support/temp_dir.h"

namespace {

namespace ui = host::ui;

// A saver that fails hard, as a save whose device is lost does.
class ThrowingSaver : public rk::res::IResSaver {
 public:
  bool save(const char*) override { throw HrException(host::E_FAIL, "adapter_teardown_test", 1, L"save"); }
};

class AdapterTeardown : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd = std::make_unique<rktest::CurrentDirGuard>(data.path());
    ASSERT_TRUE(rktest::writeShaderPack(data.file("shaders.pkp")));
    host::gpu::setAdapterList(host::gpu::traceAdapterList());
    rktest::resetDeviceContext();
    ui::setMessageBoxSink([this](const std::string& text, const std::string&, unsigned) {
      boxes += text + "\n";
      return ui::IDOK;
    });
    // As the entry function does before the run.
    status::ScoreUnit::createInstance();
    saveLoader = rk::res::RkResSaveLoader::createInstance();
    saveLoader->setFolderName("adapter_teardown_test");
    saveLoader->addSaveTarget(status::ScoreUnit::getInstancePtr());
  }
  void TearDown() override {
    // Whatever a failing case left behind goes, so that the next case starts clean.
    if (status::ScoreUnit::getInstancePtr()) status::ScoreUnit::destroyInstance();
    if (GameManager::getInstance()) GameManager::destroyInstance();
    rk::res::RkResSaveLoader::destroyInstance();
    rk::setGameAdapter(nullptr);
    host::gpu::resetAdapterList();
    ui::setMessageBoxSink(nullptr);
    rktest::resetDeviceContext();
    rktest::drainMessages();
  }
  int run() {
    QV21GameAdapter adapter;
    rk::setGameAdapter(&adapter);
    const ui::AcceleratorTable accelerators;
    const int result = rk::runGame("AdapterTeardownTest", "adapter teardown", &accelerators);
    rk::setGameAdapter(nullptr);
    return result;
  }

  rktest::TempDir runtime;
  // The run's lock and its saves, for this test only.
  rktest::EnvGuard runtimeFolder{"XDG_RUNTIME_DIR", runtime.path().c_str()};
  rktest::EnvGuard dataHome{"XDG_DATA_HOME", runtime.path().c_str()};
  rktest::TempDir data;  // the current directory: the game's data folder
  std::unique_ptr<rktest::CurrentDirGuard> cwd;
  rktest::ErrorLogCapture log;
  rk::res::RkResSaveLoader* saveLoader = nullptr;
  std::string boxes;
};

// No script pack: the boot fails while loading it.
TEST_F(AdapterTeardown, ABootThatFailsLeavesNoScoreUnitAndNoGameManager) {
  run();
  EXPECT_NE(boxes.find("script.pkp"), std::string::npos) << boxes;
  EXPECT_EQ(status::ScoreUnit::getInstancePtr(), nullptr);
  EXPECT_EQ(GameManager::getInstance(), nullptr);
}

// The game boots and its first frame ends it; its save then throws.
TEST_F(AdapterTeardown, ASaveThatThrowsStillDestroysTheScoreUnitAndTheGameManager) {
  ASSERT_TRUE(rktest::writePack(data.file("script.pkp"),
                                rktest::gameScripts("function main() exitGame() coroutine.yield() end\n"
                                                    "entryCoRoutine('main')\n")));
  ASSERT_TRUE(rktest::copyGameTextures(data.path()));
  ThrowingSaver saver;
  saveLoader->addSaveTarget(&saver);
  run();
  EXPECT_NE(boxes.find("adapter_teardown_test"), std::string::npos) << "the failed save is shown: " << boxes;
  EXPECT_EQ(status::ScoreUnit::getInstancePtr(), nullptr);
  EXPECT_EQ(GameManager::getInstance(), nullptr);
}

}  // namespace
