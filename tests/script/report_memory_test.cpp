// A script error's report when memory runs out along it: each allocation the
// Lua state makes after the error fails in turn, and the report still ends
// as a failed report does (its box, its error-log entry, the script error),
// never through Lua's panic, which would abort the game.
#include <gtest/gtest.h>

#include <string>

#include "kernel/rk_error_log.h"
#include "kernel/rk_hr_exception.h"
#include "script_fixture.h"

namespace {

// The state's allocator, wrapped once a script arms it: the k-th allocation
// that asks for more memory fails, and as many after it as asked (shrinking
// must never fail in Lua).
struct FailingLuaAllocator {
  lua_Alloc next = nullptr;
  void* nextData = nullptr;
  long countdown = 0;
  long failuresLeft = 0;  // after the k-th, in a row
  bool met = false;
};
FailingLuaAllocator g_allocator;

void* failingAlloc(void* data, void* block, size_t oldSize, size_t size) {
  auto* allocator = static_cast<FailingLuaAllocator*>(data);
  const bool grows = size > 0 && (!block || size > oldSize);
  if (grows && allocator->countdown > 0 && --allocator->countdown == 0) {
    allocator->met = true;
    return nullptr;
  }
  if (grows && allocator->failuresLeft > 0) {
    --allocator->failuresLeft;
    return nullptr;
  }
  return allocator->next(allocator->nextData, block, oldSize, size);
}

// failLuaAllocation(k [, more]): the k-th growing allocation of this state
// from now fails, and the `more` after it.
int luaFailLuaAllocation(lua_State* L) {
  void* data = nullptr;
  const lua_Alloc current = lua_getallocf(L, &data);
  if (current != failingAlloc) {
    g_allocator.next = current;
    g_allocator.nextData = data;
    lua_setallocf(L, failingAlloc, &g_allocator);
  }
  g_allocator.met = false;
  g_allocator.countdown = static_cast<long>(lua_tointeger(L, 1));
  g_allocator.failuresLeft = static_cast<long>(lua_tointeger(L, 2));
  return 0;
}

const rk::script::LuaFunctionPair kMemoryLibrary[] = {{rk::script::guarded<luaFailLuaAllocation>, "failLuaAllocation"}};

// `deep(30)` raises an error thirty calls deep, arming the failure first.
std::string deepError(long k) {
  return "loadUserLibrary('memory')\n"
         "function deep(n)\n"
         "  if n == 0 then failLuaAllocation(" + std::to_string(k) + ") error('broken thirty calls deep') end\n"
         "  return 1 + deep(n - 1)\n"
         "end\n";
}

class ReportMemory : public rktest::ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    states_->registerUserLibrary("memory", kMemoryLibrary, 1);
  }
  void TearDown() override {
    ScriptFixture::TearDown();  // closes the states that may still use the allocator
    g_allocator = FailingLuaAllocator{};
  }

  // The report's box: one, under an error status's caption, with text.
  void expectOneReportBox() {
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].caption == "実行時エラー" || boxes_[0].caption == "メモリ割り当てエラー") << boxes_[0].caption;
    EXPECT_EQ(boxes_[0].type, host::ui::MB_ICONERROR);
    EXPECT_FALSE(boxes_[0].text.empty());
  }
};

// Where the report is cut short by memory, its box says what it already had
// (the error's text) or the words for memory running out.
void expectSaysWhatItCan(const std::string& text) {
  const bool whole = text.find("stack traceback:") != std::string::npos;
  const bool error = text.find("broken thirty calls deep") != std::string::npos;
  const bool memory = text.find("not enough memory") != std::string::npos || text == rk::debug::kOutOfMemoryText;
  EXPECT_TRUE(whole || error || memory) << text;
}

// A phase's error: the script error ends the phase, with its box and entry.
// Every k up to the first that the report no longer reaches is tried.
TEST_F(ReportMemory, AnErrorInAPhaseIsReportedWhicheverAllocationFails) {
  long k = 1;
  for (bool met = true; met; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    boxes_.clear();
    log_.clear();
    const std::string name = "script/phase" + std::to_string(k);
    loadScriptPack({{name + ".a", deepError(k) + "function main() deep(30) end entryCoRoutine('main')"}},
                   "phase" + std::to_string(k) + ".pkp");
    startScript(name.c_str());
    EXPECT_THROW(frame(), HrException);
    met = g_allocator.met;
    g_allocator.countdown = 0;
    expectOneReportBox();
    if (!boxes_.empty()) expectSaysWhatItCan(boxes_[0].text);
    EXPECT_EQ(log_.entries("rk::script::scriptResume"), 1u) << log_.text();
    rk::task::TaskManager::getInstance()->deleteTasks(true);
    ASSERT_LT(k, 1000) << "the failure is always met";
  }
  std::printf("the report of a phase's error made %ld allocations\n", k - 2);
  EXPECT_GT(k, 3) << "the report allocates: the failure must have been met along it";
}

// A Destructer's error: its box and its own entry, and the state closes
// without throwing, whichever allocation fails.
TEST_F(ReportMemory, AnErrorInADestructerIsReportedAndLoggedWhicheverAllocationFails) {
  long k = 1;
  for (bool met = true; met; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    boxes_.clear();
    log_.clear();
    const std::string name = "script/fin" + std::to_string(k);
    loadScriptPack({{name + ".a", deepError(k) +
                                      "function main() while true do coroutine.yield() end end\n"
                                      "function fin() deep(30) end\n"
                                      "entryCoRoutine('main') entryDestructer('fin')"}},
                   "fin" + std::to_string(k) + ".pkp");
    startScript(name.c_str());
    frame();
    EXPECT_NO_THROW(rk::task::TaskManager::getInstance()->deleteTasks(true));
    met = g_allocator.met;
    g_allocator.countdown = 0;
    expectOneReportBox();
    if (!boxes_.empty()) expectSaysWhatItCan(boxes_[0].text);
    EXPECT_EQ(log_.entries("rk::script::ScriptState::close"), 1u) << log_.text();
    drainMessages();  // the quit the error posts
    ASSERT_LT(k, 1000) << "the failure is always met";
  }
  EXPECT_GT(k, 3);
}

// Memory running out in Lua itself, as a phase runs: the box is Lua's memory
// status with the memory words where the traceback's message goes, never what
// the failed function held at stack index 1 (here the loop's counter, 7).
// Two allocations fail: Lua tries once more after an emergency collection.
TEST_F(ReportMemory, LuaRunningOutOfMemoryIsToldInTheMemoryWords) {
  loadScriptPack({{"script/oom.a", "loadUserLibrary('memory')\n"
                                   "function main() for i = 7, 7 do local t = {} failLuaAllocation(1, 1) t[1] = i end end\n"
                                   "entryCoRoutine('main')"}},
                 "oom.pkp");
  startScript("script/oom");
  EXPECT_THROW(frame(), HrException);
  ASSERT_TRUE(g_allocator.met);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "メモリ割り当てエラー");
  const std::string expected = "not enough memory\n" + std::string(rk::debug::kOutOfMemoryText) + "\nstack traceback:";
  EXPECT_EQ(boxes_[0].text.rfind(expected, 0), 0u) << boxes_[0].text;
  EXPECT_EQ(log_.entries("rk::script::scriptResume"), 1u) << log_.text();
}

}  // namespace
