// What scripts may load and how long they may run: Lua's own loaders take
// source text only, and a run of Lua that does not hand control back within
// the time limit ends as a script error, however the script catches errors.
#include <gtest/gtest.h>

#include <chrono>

#include "script/rk_script_watch.h"
#include "script_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class ScriptLimits : public rktest::ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    saved_ = rk::script::scriptTimeLimit();
  }
  void TearDown() override {
    rk::script::setScriptTimeLimit(saved_);
    ScriptFixture::TearDown();
  }
  // Runs frames until the script's task ends or a frame throws; true when one threw.
  bool framesUntilEndOrThrow(rk::task::ScriptTask* task, int frames) {
    for (int i = 0; i < frames && !task->isEnded(); ++i) {
      try {
        frame();
      } catch (const HrException&) {
        return true;
      }
    }
    return false;
  }

  std::chrono::milliseconds saved_{0};
};

// Each loader, given a precompiled chunk, refuses it the way Lua refuses a
// chunk of the wrong mode; given source text, it still loads.
TEST_F(ScriptLimits, LuasLoadersTakeSourceTextOnly) {
  loadScriptPack({{"script/loaders.a", R"(
    loadUserLibrary('test')
    local binary = string.dump(function() return 'ran' end)
    local f = io.open('chunk.out', 'wb') f:write(binary) f:close()
    f = io.open('source.lua', 'w') f:write('return 40 + 2') f:close()
    f = io.open('binmod.lua', 'wb') f:write(binary) f:close()
    package.path = './?.lua'
    local function report(name, ok, message)
      trace(name, ok and 'loaded' or (tostring(message):find('binary chunk', 1, true) and 'refused' or tostring(message)))
    end
    report('load', load(binary))
    report('load b', load(binary, 'x', 'b'))
    report('load bt', load(binary, 'x', 'bt', {}))
    report('loadstring', loadstring(binary))
    report('loadfile', loadfile('chunk.out'))
    report('loadfile b', loadfile('chunk.out', 'b'))
    report('dofile', pcall(dofile, 'chunk.out'))
    report('require', pcall(require, 'binmod'))
    local function pieces(text)
      local at = 1
      return function() local piece = text:sub(at, at + 3) at = at + 4 return piece ~= '' and piece or nil end
    end
    report('load reader', load(pieces(binary), 'r', 'b'))
    trace('source', load('return 1 + 1')(), loadfile('source.lua')(), dofile('source.lua'),
          load(pieces('return "pieces"'))())
    trace('env', load('return x', 'e', 't', {x = 'from env'})(), loadfile('source.lua', 't', {})())
    package = nil
    trace('require', require('source'))
  )"}});
  startScript("script/loaders");
  frame();
  EXPECT_EQ(trace(), Lines({"load refused", "load b refused", "load bt refused", "loadstring refused",
                            "loadfile refused", "loadfile b refused", "dofile refused", "require refused",
                            "load reader refused", "source 2 42 42 pieces", "env from env 42", "require 42"}));
  EXPECT_TRUE(boxes_.empty());
}

// No loader leads back to Lua's own: what a script can reach through their
// upvalues (debug.getupvalue) is nothing, so no function found there can be
// handed a precompiled chunk.
TEST_F(ScriptLimits, LoadersHideNoOtherLoaderInTheirUpvalues) {
  loadScriptPack({{"script/upvalues.a", R"(
    loadUserLibrary('test')
    local binary = string.dump(function() return 'ran' end)
    local loaders = {load = load, loadstring = loadstring, loadfile = loadfile, dofile = dofile,
                     searcher = package.searchers[2]}
    for _, name in ipairs({'load', 'loadstring', 'loadfile', 'dofile', 'searcher'}) do
      local found, ran = 0, 0
      for i = 1, 8 do
        local upname, value = debug.getupvalue(loaders[name], i)
        if upname == nil then break end
        found = found + 1
        if type(value) == 'function' and pcall(value, binary) then ran = ran + 1 end
      end
      trace(name, found, ran)
    end
  )"}});
  startScript("script/upvalues");
  frame();
  EXPECT_EQ(trace(), Lines({"load 0 0", "loadstring 0 0", "loadfile 0 0", "dofile 0 0", "searcher 0 0"}));
  EXPECT_TRUE(boxes_.empty());
}

// A phase that never yields, directly or behind pcall and coroutines that
// catch every error, ends as a script error with its box and log entry, which
// name the script and the line it was stuck on.
TEST_F(ScriptLimits, ARunPastTheTimeLimitEndsAsAScriptError) {
  const char* loops[] = {
      "while true do end",
      "while true do pcall(function() while true do end end) end",
      "while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
  };
  rk::script::setScriptTimeLimit(std::chrono::milliseconds(300));
  for (const char* loop : loops) {
    SCOPED_TRACE(loop);
    boxes_.clear();
    log_.clear();
    loadScriptPack({{"script/loop.a", std::string("\n\nfunction main() ") + loop + " end entryCoRoutine('main')"}},
                   "loop.pkp");
    rk::task::ScriptTask* task = startScript("script/loop");
    EXPECT_TRUE(framesUntilEndOrThrow(task, 3));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find("loop.a\"]:3: script ran for more than 0.3 seconds without yielding"),
              std::string::npos)
        << boxes_[0].text;
    EXPECT_EQ(log_.entries("rk::script::scriptResume"), 1u) << log_.text();
    EXPECT_NE(log_.text().find("loop.a\"]:3: script ran for more than"), std::string::npos) << log_.text();
    rk::task::TaskManager::getInstance()->deleteTasks(true);
    packs_.clear();
  }
}

// The limit holds for one run: a script that works long but yields in
// between is never stopped; its Destructer that never ends is.
TEST_F(ScriptLimits, TheLimitCountsEachRunOnItsOwn) {
  rk::script::setScriptTimeLimit(std::chrono::milliseconds(300));
  loadScriptPack({{"script/busy.a", R"(
    loadUserLibrary('test')
    local function busy(seconds) local t = os.clock() while os.clock() - t < seconds do end end
    function main() for i = 1, 4 do busy(0.15) coroutine.yield() end trace('done') end
    function fin() while true do end end
    entryCoRoutine('main') entryDestructer('fin')
  )"}});
  rk::task::ScriptTask* task = startScript("script/busy");
  EXPECT_TRUE(framesUntilEndOrThrow(task, 20));
  EXPECT_EQ(trace(), Lines({"done"}));
  ASSERT_EQ(boxes_.size(), 1u);  // the Destructer's
  EXPECT_NE(boxes_[0].text.find("without yielding"), std::string::npos) << boxes_[0].text;
}

}  // namespace
