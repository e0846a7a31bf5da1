// Resource objects, packs made by scripts, data-chunk buffers written from a
// script and read back, file dialogs and relative paths.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "host/fs.h"
#include "script/rk_script_resource.h"
#include "script_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Writes and scripts share the fixture's temporary current directory, so 'data/a.bin' names the
// same file to both. Scripts given to runScript work in the chunk itself and wait for a load by
// looping on runFileQuae(); a test that must act between frames loads its own pack and names a
// coroutine that yields.
class ResourceApi : public rktest::ScriptFixture {
 protected:
  // Runs a script's chunk in a task until it ends.
  void runScript(const std::string& source) {
    loadScriptPack({{"script/test.a", "loadUserLibrary('test')\n" + source}}, "test.pkp");
    rk::task::ScriptTask* task = startScript("script/test");
    // A failure here leaves only this helper, not the calling test, whose own checks still run
    // afterwards.
    ASSERT_TRUE(runUntil([&] { return task->isEnded(); }));
  }
};

TEST_F(ResourceApi, ResourcesArriveThroughTheFileManagerAndAreShared) {
  writeFile("data/a.bin", "abc");
  // The loop waits for the second object alone, yet the first must be ready too, since both stand
  // for one load. Only the object from createResource carries a reload method.
  runScript(R"(
    local first = createResource('data/a.bin', 'unused')
    local second = loadResource('data/a.bin')
    trace('at once', first:isReady(), second:isReady())
    while not second:isReady() do runFileQuae() end
    trace('later', first:isReady(), second:isReady())
    trace('reload', first.reload ~= nil, second.reload ~= nil))");
  EXPECT_EQ(trace(), Lines({"at once false false", "later true true", "reload true false"}));
  // Separate resources for the same path would make this 4.
  EXPECT_EQ(resources_->count(), 3u) << "the two packs' views and one shared resource";
}

TEST_F(ResourceApi, ReloadReadsTheFileAgainIntoTheSameResource) {
  writeFile("data/a.bin", "old");
  // The yield after `keep = r` holds reload back to a later frame. Even if the load ends just
  // before the script looks, the test gets a turn to rewrite the file first.
  loadScriptPack({{"script/test.a", R"(
    function main()
      local r = createResource('data/a.bin')
      while not r:isReady() do coroutine.yield() end
      keep = r
      coroutine.yield()
      r:reload()
      while not r:isReady() do coroutine.yield() end
    end
    entryCoRoutine('main'))"}});
  rk::task::ScriptTask* task = startScript("script/test");
  // The lookup gives null until the script's first frame has created the resource, hence the test
  // before isLoaded().
  ASSERT_TRUE(runUntil([&] { return resources_->findResource("data/a.bin") && resources_->findResource("data/a.bin")->isLoaded(); }));
  // Taken before the reload and read after it, so the new bytes must land in this very object.
  // They are longer than the old ones (5 against 3), so the size must follow as well.
  rk::res::ResourcePtr resource = resources_->findResource("data/a.bin");
  writeFile("data/a.bin", "newer");
  ASSERT_TRUE(runUntil([&] { return task->isEnded(); }));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(resource->data()), resource->size()), "newer");
}

TEST_F(ResourceApi, AMissingFileFailsHard) {
  loadScriptPack({{"script/test.a", "loadResource('data/none.bin')"}});
  startScript("script/test");
  // The exception comes out of frame() itself, with no message box shown on the way.
  EXPECT_THROW(frame(), HrException);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ResourceApi, APackMadeByAScriptServesItsEntries) {
  std::vector<std::uint8_t> pack;
  // No loose file has this name, so the entry can come only from the pack. It is ready at once,
  // without a runFileQuae() loop, unlike a file loaded from disk.
  ASSERT_TRUE(rk::res::buildPackFile({{"data/in_pack.bin", {'x', 'y'}}}, pack));
  writeFile("extra.pkp", std::string(pack.begin(), pack.end()));
  runScript(R"(
    local pack = createRomPack()
    trace('load', pack:load('extra.pkp'))
    while not pack:isReady() do runFileQuae() end
    pack:setup()
    trace('entry ready', loadResource('data/in_pack.bin'):isReady()))");
  EXPECT_EQ(trace(), Lines({"load true", "entry ready true"}));
}

// A tree written by a script is read back by a script, value by value.
TEST_F(ResourceApi, DataChunksWrittenFromAScriptReadBack) {
  // Values are converted as they are added: -2.9 is cut toward zero to -2, and booleans follow
  // Lua's truth, so 0 is true and nil is false. The tree must be saved before root is released,
  // because the release also ends the player buffer added to it.
  runScript(R"(
    local root = createDataChankBuffer('save')
    root:addDataChankInt('score', -2.9)
    root:addDataChankFloat('rate', 0.5)
    local player = createDataChankBuffer('player')
    player:addDataChankString('name', 'ＡＢＣ')
    player:addDataChankBoolean('alive', 0)
    root:addDataChankBuffer(player)
    root:addDataChankBoolean('done', nil)
    root:outputDataChankBuffer('save.bin')
    root:releaseDataChankBuffer()
    trace('released child', pcall(player.addDataChankInt, player, 'x', 1))

    local file = loadResource('save.bin')
    while not file:isReady() do runFileQuae() end
    local reader = createDataChankReader(file)
    while not reader:isEnd() do
      trace(reader:getChankName(), reader:getDataType(), reader:getData())
      reader:nextChank()
    end)");
  // A buffer's data is its number of direct children: 4 for save (score, rate, player, done) and 2
  // for player. nextChank() goes down into buffers, so player's children come before done. The use
  // of the released child raises no Lua error; it shows only in the log entry checked below.
  EXPECT_EQ(trace(), Lines({"released child true", "save buffer 4", "score int -2", "rate float 0.5",
                            "player buffer 2", "name string ＡＢＣ", "alive boolean true", "done boolean false"}));
  EXPECT_EQ(log_.entries("rk::res::`anonymous-namespace'::lua_DataChankBuffer_addDataChankInt"), 1u);
}

// A save a script asks for that fails gives the script nothing back, as every
// save does, and leaves an entry in the error log that names the file and the
// reason; one that succeeds leaves none.
TEST_F(ResourceApi, AScriptsSaveThatFailsIsReportedInTheErrorLog) {
  const std::string kEntry = "rk::res::`anonymous-namespace'::lua_DataChankBuffer_outputDataChankBuffer";
  writeFile("blocker", "a file where a folder should be");
  // The first path uses a plain file as a folder. The second is 304 bytes long, beyond the 255
  // that common file systems allow for one name.
  const std::string blocked = "blocker/save.bin", tooLong = std::string(300, 'n') + ".bin";
  // The good path comes last, so the same buffer must still be able to save after two failures.
  // select('#', ...) counts results, which tells no result from a nil one.
  runScript("local root = createDataChankBuffer('save')\n"
            "for _, path in ipairs({'" + blocked + "', '" + tooLong + "', 'saved.bin'}) do\n"
            "  trace(#path, select('#', root:outputDataChankBuffer(path)))\n"
            "end\n"
            "root:releaseDataChankBuffer()");
  EXPECT_EQ(trace(), Lines({"16 0", "304 0", "9 0"}));
  EXPECT_EQ(log_.entries(kEntry), 2u) << log_.text();
  // The entry, the path and the system's reason must stand on consecutive lines, so each reason is
  // tied to its own file.
  for (const auto& [path, error] : {std::pair{blocked, ENOTDIR}, std::pair{tooLong, ENAMETOOLONG}}) {
    const std::string said = kEntry + "\n" + path + "\n" + std::strerror(error) + "\n";
    EXPECT_NE(log_.text().find(said), std::string::npos) << said << log_.text();
  }
  EXPECT_FALSE(rktest::readBytes(dir_.file("saved.bin")).empty());
}

// A save name with a zero byte in it is refused: the system would take the
// name cut at that byte and save under another ("k01_a"). Nothing is written;
// the error log names the file (its zero byte shown as Lua writes it) and the
// reason, as for any save of a script that fails.
TEST_F(ResourceApi, AScriptsSaveNameWithAZeroByteIsRefused) {
  const std::string kEntry = "rk::res::`anonymous-namespace'::lua_DataChankBuffer_outputDataChankBuffer";
  // The raw string leaves \0 for Lua to turn into one zero byte, which makes the path 5 + 1 + 5 =
  // 11 bytes long.
  runScript(R"(
    local root = createDataChankBuffer('save')
    root:addDataChankInt('stage', 1)
    local path = 'k01_a\0b.chk'
    trace(#path, select('#', root:outputDataChankBuffer(path)))
    root:releaseDataChankBuffer())");
  EXPECT_EQ(trace(), Lines({"11 0"}));
  EXPECT_EQ(log_.entries(kEntry), 1u) << log_.text();
  const std::string said = kEntry + "\nk01_a\\0b.chk\n" + std::strerror(EINVAL) + "\n";
  EXPECT_NE(log_.text().find(said), std::string::npos) << said << log_.text();
  // The prefix finds a file saved under the cut name as well as one under a longer name.
  EXPECT_EQ(rktest::namesBeginningWith(dir_.path(), "k01_a"), Lines{});
}

TEST_F(ResourceApi, AReaderStepsOverABufferWithInAndOut) {
  // The reader starts on root itself, so the first inChank() is needed to reach inner. outChank()
  // is called from b and must land on inner's next sibling, not back on inner.
  runScript(R"(
    local root = createDataChankBuffer('root')
    local inner = createDataChankBuffer('inner')
    inner:addDataChankInt('a', 1)
    inner:addDataChankInt('b', 2)
    root:addDataChankBuffer(inner)
    root:addDataChankInt('after', 3)
    root:outputDataChankBuffer('tree.bin')
    root:releaseDataChankBuffer()
    local file = loadResource('tree.bin')
    while not file:isReady() do runFileQuae() end
    local reader = createDataChankReader(file)
    reader:inChank()                       -- into root: at inner
    trace(reader:getChankName())
    reader:inChank() reader:nextChank()    -- into inner, read a, then b
    trace(reader:getChankName())
    reader:outChank()                      -- past inner's subtree
    trace(reader:getChankName(), reader:getData())
    reader:nextChank()
    trace(reader:isEnd()))");
  EXPECT_EQ(trace(), Lines({"inner", "b", "after 3", "true"}));
}

TEST_F(ResourceApi, ChangeRelativePathAnswersRelativeToTheCurrentDirectory) {
  // A nil folder means the current directory, and a nil or empty path gives an empty string. The
  // brackets make that visible, and joining would raise an error if nil came back.
  runScript(R"(
    trace(changeRelativePath('script', 'data\\a.txt'))
    trace(changeRelativePath(nil, 'data\\a.txt'))
    trace(changeRelativePath('script/sub', 'script/x.lua'))
    trace('[' .. changeRelativePath('script', nil) .. ']')
    trace('[' .. changeRelativePath(nil, '') .. ']'))");
  EXPECT_EQ(trace(), Lines({"..\\data\\a.txt", "data\\a.txt", "..\\x.lua", "[]", "[]"}));
}

TEST(RelativePath, FromAFolderToAFile) {
  struct Case {
    const char* from;
    const char* to;
    const char* expected;
  };
  // The first path counts as a folder with or without a closing slash. From /home/u/game/deep to
  // /home/u/other/x the shared part is /home/u, so two steps up give ..\..\other\x. Dot parts are
  // resolved first, slashes come out as backslashes, and the file keeps its own case.
  const Case cases[] = {
      {"C:\\game", "C:\\game\\data\\a.txt", ".\\data\\a.txt"},
      {"C:\\game\\script", "C:\\game\\data\\a.txt", "..\\data\\a.txt"},
      {"C:\\Game\\Script", "c:\\game\\script\\A.txt", ".\\A.txt"},  // folders compare without case
      {"/home/u/game/", "/home/u/other/x", "..\\other\\x"},
      {"/home/u/game/deep", "/home/u/other/x", "..\\..\\other\\x"},
      {"/home/u/game", "/home/u/game/./sub/../x", ".\\x"},
      {"C:\\game", "D:\\game\\a.txt", ""},  // no common root
      {"/home/u", "relative/a.txt", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(rk::script::relativePathTo(c.from, c.to), c.expected) << c.from << " " << c.to;
}

TEST_F(ResourceApi, DialogsAnswerRelativeToTheCurrentDirectoryOrCancelled) {
  std::vector<host::ui::FileDialogRequest> requests;
  const std::string cwd = host::fs::currentDirectory();
  host::ui::setFileDialogSink([&](host::ui::FileDialogRequest& request) {
    // Copied before the name is overwritten, so the checks below see what the script asked for,
    // not the answer.
    requests.push_back(request);
    // The answer is a full path, as the script must receive it made relative.
    request.fileName = cwd + "\\save\\slot1.dat";
    return true;
  });
  runScript(R"(
    trace(loadDialog('Open', 'save', 'slot0.dat', 'Data\0*.dat\0'))
    trace(saveDialog(nil, 'save', 'ignored', nil)))");
  // The sink refers to this test's locals and the fixture does not clear it, so it goes before any
  // assertion can end the test.
  host::ui::setFileDialogSink({});
  EXPECT_EQ(trace(), Lines({"true save\\slot1.dat", "true save\\slot1.dat"}));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].save);
  EXPECT_EQ(requests[0].title, "Open");
  EXPECT_EQ(requests[0].initialFolder, cwd + "\\save");
  EXPECT_EQ(requests[0].fileName, "slot0.dat");
  // The length is given because the filter holds zero bytes: 4 + 1 + 5 + 1 = 11. Without it the
  // string would end at "Data".
  EXPECT_EQ(requests[0].filter, std::string("Data\0*.dat\0", 11));
  EXPECT_EQ(requests[0].flags, host::ui::OFN_FILEMUSTEXIST);
  EXPECT_TRUE(requests[1].save);
  EXPECT_EQ(requests[1].fileName, "") << "the save dialog starts empty";
}

TEST_F(ResourceApi, WithoutADialogTheAnswerIsCancelled) {
  // tostring() uses only the first result, the false; select(2, ...) takes the second, which must
  // be an empty string and not nil.
  runScript("trace('[' .. tostring(loadDialog('t', '', '', nil)) .. ']', select(2, loadDialog('t', '', '', nil)) == '')");
  EXPECT_EQ(trace(), Lines({"[false] true"}));
}

}  // namespace
