// What stays out of the scripts' reach whatever they do: Lua's own loaders,
// which take precompiled chunks, never come back (not through a script
// file's first run, which opens the base library again on a thread that
// shares the globals), and the package library leads to no native code.
#include <gtest/gtest.h>

#include "script_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Hands a precompiled chunk to every loader a script can name and traces,
// per loader, "refused" when it fails with Lua's text-only message.
constexpr char kLoaderProbe[] = R"lua(
  local binary = string.dump(function() return 'ran' end)
  local f = io.open('chunk.out', 'wb') f:write(binary) f:close()
  f = io.open('binmod.lua', 'wb') f:write(binary) f:close()
  package.path = './?.lua'
  local function report(name, ok, message)
    local refused = not ok and tostring(message):find("binary chunk (mode is 't')", 1, true)
    trace(name, refused and 'refused' or (ok and 'loaded' or tostring(message)))
  end
  report('load', load(binary, 'x', 'b'))
  report('loadstring', loadstring(binary))
  report('loadfile', loadfile('chunk.out', 'b'))
  report('dofile', pcall(dofile, 'chunk.out'))
  report('require', pcall(require, 'binmod'))
)lua";

const Lines kAllRefused = {"load refused", "loadstring refused", "loadfile refused", "dofile refused",
                           "require refused"};

struct FirstRunCase {
  const char* name;
  const char* before;  // runs before firstRun
  const char* after;   // runs after firstRun, before the probe
};
void PrintTo(const FirstRunCase& c, std::ostream* os) { *os << c.name; }

class LoadersAfterFirstRun : public rktest::ScriptFixture, public testing::WithParamInterface<FirstRunCase> {};

TEST_P(LoadersAfterFirstRun, StillRefusePrecompiledChunks) {
  const FirstRunCase& c = GetParam();
  loadScriptPack({
      {"script/main.a", std::string("loadUserLibrary('test')\n") + c.before +
                            "\ntrace('first run', loadScriptFromFile('script/included'):firstRun())\n" + c.after +
                            kLoaderProbe},
      {"script/included.a", "includedRan = true"},
  });
  startScript("script/main");
  frame();
  Lines expected = {"first run 0"};
  if (*c.after) expected.push_back("caught 0");
  expected.insert(expected.end(), kAllRefused.begin(), kAllRefused.end());
  EXPECT_EQ(trace(), expected);
  EXPECT_TRUE(boxes_.empty()) << boxes_[0].text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadersAfterFirstRun,
    testing::Values(
        FirstRunCase{"Plain", "", ""},
        // A script that watches what is written into the globals would catch
        // the base library's own loaders as they go in.
        FirstRunCase{"GlobalsWatchedForWrites", R"(
          local caught = {}
          load, loadstring, loadfile, dofile = nil, nil, nil, nil
          setmetatable(_G, {__newindex = function(t, k, v) caught[k] = v rawset(t, k, v) end})
          function countCaught()
            setmetatable(_G, nil)
            local binary = string.dump(function() return 'ran' end)
            local f = io.open('caught.out', 'wb') f:write(binary) f:close()
            local loading = 0
            for _, name in ipairs({'load', 'loadstring', 'loadfile', 'dofile'}) do
              local text = (name == 'load' or name == 'loadstring') and binary or 'caught.out'
              local ok, result = pcall(caught[name] or error, text)
              if ok and (result == 'ran' or type(result) == 'function') then loading = loading + 1 end
            end
            return loading
          end)",
                     "trace('caught', countCaught())"}),
    [](const testing::TestParamInfo<FirstRunCase>& info) { return info.param.name; });

// No way to native code is left in the package library, and the closer of
// its table of C libraries cannot be handed something else than that table.
TEST_F(LoadersAfterFirstRun, ThePackageLibraryLoadsNoNativeCode) {
  loadScriptPack({{"script/main.a", R"(
    loadUserLibrary('test')
    trace('loadlib', type(package.loadlib))
    trace('searchers', #package.searchers, package.loaders == package.searchers)
    package.cpath = './?.so;./?.cso'
    local ok, message = pcall(require, 'absent')
    trace('C files sought', message:find('.so', 1, true) ~= nil or message:find('.cso', 1, true) ~= nil)
    local closed = pcall(function() return debug.getmetatable(debug.getregistry()._CLIBS).__gc('x') end)
    trace('closer called', closed)
  )"}});
  startScript("script/main");
  frame();
  EXPECT_EQ(trace(), Lines({"loadlib nil", "searchers 2 true", "C files sought false", "closer called false"}));
  EXPECT_TRUE(boxes_.empty()) << boxes_[0].text;
}

}  // namespace
