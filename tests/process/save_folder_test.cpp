// The save folder as the game finds it. One that cannot be made: the game says
// so on standard error as it starts (the folder and the system's reason), runs
// as usual, and ends with a failure status, since nothing of the session was
// kept. One whose path has no CP932 form keeps everything as any other does.
// Save files that are named pipes are read as damaged ones, without waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/game_run.h"
#include "support/pipe_watch.h"

namespace {

namespace fsys = std::filesystem;

// Marks that the game ran its frames, then ends it through exitGame.
constexpr char kMarkingAutoexec[] = R"(
function main()
  for frame = 1, 5 do coroutine.yield() end
  local file = io.open("ran.txt", "w") file:write("5 frames") file:close()
  exitGame()
  coroutine.yield()
end
entryCoRoutine("main")
)";

TEST(SaveFolder, OneThatCannotBeMadeIsToldAtStartAndTheRunEndsAsFailed) {
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, kMarkingAutoexec));
  // The data folder is a file: no folder can be made inside it.
  const std::string dataHome = dir.file("data-home-file");
  rktest::writeBytes(dataHome, "a file, not a folder");
  rktest::GameRunOptions options;
  options.environment = {"XDG_DATA_HOME=" + dataHome};
  const rktest::GameRun run = rktest::runGame(dir, options, std::chrono::seconds(60));
  ASSERT_TRUE(run.started);
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
  EXPECT_NE(WEXITSTATUS(run.status), 0) << run.errors;
  EXPECT_EQ(rktest::readBytes(dir.file("ran.txt")), "5 frames") << "the game runs on";
  const std::string folder = dataHome + "/" + u8"装甲機兵クォルヴァンデル体験版";
  EXPECT_NE(run.errors.find("Settings and scores cannot be kept: the save folder \"" + folder + "\" cannot be made (" +
                            std::strerror(ENOTDIR) + ")."),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(rktest::readBytes(dataHome), "a file, not a folder");
}

const fsys::path kFolderName = fsys::u8path(u8"装甲機兵クォルヴァンデル体験版");

// Home folders with letters outside CP932, XDG_DATA_HOME unset as on an
// ordinary desktop, and a data folder named so: settings, scores and the error
// log (an entry the start-up writes about the aspect) all reach the real
// folder, and the run ends well. The games run side by side.
TEST(SaveFolder, AFolderWithoutACp932NameKeepsSettingsScoresAndTheLog) {
  struct Case {
    const char* home;
    const char* xdg;  // null: unset
  } cases[] = {{u8"jos\u00E9", nullptr},     {u8"Zo\u00EB", nullptr},
               {u8"bj\u00F6rk", nullptr},    {u8"\U0001F600", nullptr},
               {u8"\uD55C\uAE00", nullptr}, {"player", u8"donn\u00E9es"}};
  struct Run {
    std::unique_ptr<rktest::TempDir> dir = std::make_unique<rktest::TempDir>();
    fsys::path folder;
    pid_t pid = -1;
  };
  std::vector<Run> runs;
  for (const Case& c : cases) {
    Run& run = runs.emplace_back();
    ASSERT_TRUE(rktest::prepareGameFolder(*run.dir, kMarkingAutoexec));
    const fsys::path root = run.dir->path();
    run.folder = (c.xdg ? root / fsys::u8path(c.xdg) : root / fsys::u8path(c.home) / ".local" / "share") / kFolderName;
    fsys::create_directories(run.folder);
    rktest::writeBytes((run.folder / "config.dat").string(), "SCREEN_SIZE = (320,180)\r\nASPECT = 0:1\r\n");
    rktest::GameRunOptions options;
    options.environment = {"HOME=" + (root / fsys::u8path(c.home)).string()};
    if (c.xdg)
      options.environment.push_back("XDG_DATA_HOME=" + (root / fsys::u8path(c.xdg)).string());
    else
      options.unset = {"XDG_DATA_HOME"};
    run.pid = rktest::startGame(*run.dir, options);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Run& r = runs[i];
    SCOPED_TRACE(r.folder.string());
    const rktest::GameRun run = rktest::waitForGame(*r.dir, r.pid, std::chrono::seconds(60));
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
    EXPECT_EQ(rktest::readBytes(r.dir->file("ran.txt")), "5 frames");
    EXPECT_NE(rktest::readBytes((r.folder / "config.dat").string()).find("WINDOW_MODE"), std::string::npos)
        << "the settings saved";
    EXPECT_GE(rktest::readBytes((r.folder / "score_data.sca").string()).size(), 16u) << "the scores saved";
    EXPECT_NE(rktest::readBytes((r.folder / "error_log.txt").string()).find("is out of range"), std::string::npos)
        << "the error log kept";
    for (const auto& entry : fsys::recursive_directory_iterator(r.dir->path()))
      EXPECT_EQ(entry.path().string().find('?'), std::string::npos) << "made beside the real folder";
  }
}

// Settings and score files that are named pipes: the start-up reads them as
// damaged ones at once (the defaults, an error-log entry each) and never opens
// them to read; the game runs, and its close puts regular files in their place.
TEST(SaveFolder, SaveFilesThatAreNamedPipesAreReadAsDamagedWithoutWaiting) {
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, kMarkingAutoexec));
  const fsys::path folder = rktest::gameSaveFolder(dir);
  fsys::create_directories(folder);
  const std::string config = (folder / "config.dat").string(), scores = (folder / "score_data.sca").string();
  ASSERT_EQ(mkfifo(config.c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(scores.c_str(), 0600), 0);
  rktest::PipeWatch watch({config, scores});
  const rktest::GameRun run = rktest::runGame(dir, std::chrono::seconds(60));
  EXPECT_EQ(watch.stop(), 0) << "a pipe was opened to be read";
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
  EXPECT_EQ(rktest::readBytes(dir.file("ran.txt")), "5 frames");
  ASSERT_TRUE(fsys::is_regular_file(config));
  ASSERT_TRUE(fsys::is_regular_file(scores));
  EXPECT_NE(rktest::readBytes(config).find("WINDOW_MODE"), std::string::npos);
  EXPECT_GE(rktest::readBytes(scores).size(), 16u);
  const std::string log = rktest::readBytes(rktest::gameErrorLog(dir).string());
  EXPECT_NE(log.find("\r\nGameConfig::load\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nstatus::ScoreUnit::load\r\n"), std::string::npos) << log;
}

// Makes `pipes` named pipes and runs the game beside them, with a reader on
// them (so a writer's open goes through) or none; `written` gets the bytes
// that went into them.
rktest::GameRun runBesidePipes(const rktest::TempDir& dir, const std::vector<std::string>& pipes, bool withReader,
                               std::size_t& written) {
  for (const std::string& pipe : pipes) EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0) << pipe;
  rktest::PipeReader reader(withReader ? pipes : std::vector<std::string>{});
  EXPECT_TRUE(reader.reading());
  const rktest::GameRun run = rktest::runGame(dir, std::chrono::seconds(60));
  written = reader.stop();
  return run;
}

// The saves' temporary files are named pipes, with a reader (so a writer's
// open goes through) or without: each save makes a regular file of its own in
// the pipe's place and renames that into place; nothing goes into a pipe, and
// the game ends in order.
TEST(SaveFolder, TemporaryFilesThatAreNamedPipesAreReplacedNeverWrittenInto) {
  for (const bool withReader : {true, false}) {
    SCOPED_TRACE(withReader ? "with a reader" : "without a reader");
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, kMarkingAutoexec));
    const fsys::path folder = rktest::gameSaveFolder(dir);
    fsys::create_directories(folder);
    const std::vector<std::string> pipes = {(folder / "config.dat.tmp").string(),
                                            (folder / "score_data.sca.tmp").string()};
    std::size_t written = 0;
    const rktest::GameRun run = runBesidePipes(dir, pipes, withReader, written);
    EXPECT_EQ(written, 0u) << "bytes written into a pipe";
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
    const fsys::path config = folder / "config.dat", scores = folder / "score_data.sca";
    ASSERT_TRUE(fsys::is_regular_file(fsys::symlink_status(config)));
    ASSERT_TRUE(fsys::is_regular_file(fsys::symlink_status(scores)));
    EXPECT_NE(rktest::readBytes(config.string()).find("WINDOW_MODE"), std::string::npos);
    EXPECT_GE(rktest::readBytes(scores.string()).size(), 16u);
    for (const std::string& pipe : pipes) EXPECT_FALSE(fsys::exists(fsys::symlink_status(pipe))) << pipe;
  }
}

// An error log that is a named pipe, with a reader or without: the start-up's
// entry (a settings file's aspect out of range) goes to the log in the data
// folder instead, never into the pipe and without waiting for a reader, and
// the game ends in order with its saves.
TEST(SaveFolder, AnErrorLogThatIsANamedPipeIsNeverWaitedOnOrWrittenInto) {
  for (const bool withReader : {true, false}) {
    SCOPED_TRACE(withReader ? "with a reader" : "without a reader");
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, kMarkingAutoexec));
    rktest::writeGameConfig(dir, "ASPECT = 0:1\r\n");
    const std::string log = rktest::gameErrorLog(dir).string();
    std::size_t written = 0;
    const rktest::GameRun run = runBesidePipes(dir, {log}, withReader, written);
    EXPECT_EQ(written, 0u) << "bytes written into the pipe";
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
    EXPECT_EQ(rktest::readBytes(dir.file("ran.txt")), "5 frames");
    EXPECT_NE(rktest::readBytes(dir.file("error_log.txt")).find("is out of range"), std::string::npos);
    EXPECT_TRUE(fsys::is_fifo(log));
    EXPECT_NE(rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string()).find("WINDOW_MODE"),
              std::string::npos);
  }
}

}  // namespace
