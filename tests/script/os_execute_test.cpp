// os.execute keeps Lua 5.2's answers while the game waits for the command
// itself (so that a close still reaches it): true or nil, how the command
// ended and its code; with no command, whether there is a shell. The command
// runs with the default signal handling, whatever the game catches.
#include <gtest/gtest.h>

#include "host/ui/close_request.h"
#include "script_fixture.h"

namespace {

using OsExecute = rktest::ScriptFixture;

TEST_F(OsExecute, AnswersAsLuaDoesWithTheGamesSignalsCaught) {
  host::ui::catchTerminationSignals();
  loadScriptPack({{"script/commands.a", R"(
    loadUserLibrary('test')
    trace('shell', os.execute())
    for _, command in ipairs({'exit 0', 'exit 3', 'kill -TERM $$', 'kill -PIPE $$', 'kill -INT $$',
                              'echo ran > ran.txt', '-x'}) do
      trace(command, os.execute(command))
    end
  )"}});
  startScript("script/commands");
  frame();
  host::ui::releaseTerminationSignals();
  EXPECT_EQ(trace(), std::vector<std::string>({
                         "shell true",
                         "exit 0 true exit 0",
                         "exit 3 nil exit 3",
                         "kill -TERM $$ nil signal 15",
                         "kill -PIPE $$ nil signal 13",  // not left ignored by the game
                         "kill -INT $$ nil signal 2",
                         "echo ran > ran.txt true exit 0",
                         "-x nil exit 127",  // a command, not an option of the shell
                     }));
  EXPECT_EQ(rktest::readBytes(dir_.file("ran.txt")), "ran\n");
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
