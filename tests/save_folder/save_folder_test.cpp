// The save folder as the game finds it. One that cannot be made: the game says
// so on standard error and in the error log as it starts (the folder and the
// system's reason), runs as usual, and ends with a failure status, since
// nothing of the session was kept. One whose path has no CP932 form keeps
// everything as any other does, and one whose parents are missing is made by
// the first error-log entry.
// Save files that are named pipes are read as damaged ones, without waiting;
// folders at their names are replaced by the saves, and what they hold kept.
// Nothing at the names the game writes beside them (the temporaries, the
// error log) is written through or makes a save fail, and each save ends with
// its folder flushed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "showcase/game_window.h"
#include "support/game_ending.h"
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
  // The error log, in the data folder since the save folder is not there,
  // names the folder (in CP932, the log's encoding) and the reason too.
  const std::string log = rktest::readBytes(dir.file("error_log.txt"));
  EXPECT_NE(log.find(dataHome + "/"), std::string::npos) << log;
  EXPECT_NE(log.find(std::string("the save folder cannot be made (") + std::strerror(ENOTDIR) + ")"),
            std::string::npos)
      << log;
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

// A new account: a home with nothing in it yet (no ~/.local/share) and
// XDG_DATA_HOME unset. A start that fails before the settings are read (here
// one outside the data folder) makes the save folder with every missing level,
// as the saves would, and writes its error log there, none into the folder it
// was started in.
TEST(SaveFolder, AStartThatFailsEarlyOnANewAccountLogsIntoTheSaveFolder) {
  rktest::TempDir dir;
  const fsys::path home = fsys::path(dir.path()) / "new-home";
  const fsys::path startedIn = fsys::path(dir.path()) / "elsewhere";
  fsys::create_directories(home);
  fsys::create_directories(startedIn);
  rktest::GameRunOptions options;
  options.dataFolder = startedIn.string();
  options.environment = {"HOME=" + home.string()};
  options.unset = {"XDG_DATA_HOME"};
  const rktest::GameRun run = rktest::runGame(dir, options, std::chrono::seconds(60));
  ASSERT_TRUE(run.started);
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.errors;
  const fsys::path log = home / ".local" / "share" / kFolderName / "error_log.txt";
  EXPECT_NE(rktest::readBytes(log.string()).find("shaders.pkp"), std::string::npos) << run.errors;
  EXPECT_FALSE(fsys::exists(startedIn / "error_log.txt")) << rktest::readBytes((startedIn / "error_log.txt").string());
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

// Settings and score files far larger than any the game writes (1 GiB each,
// sparse): the start-up takes them as damaged ones without reading them (the
// defaults, an error-log entry each that names the file and its size), the
// game runs, and its close puts files of its own in their place.
TEST(SaveFolder, SaveFilesFarLargerThanAnyTheGameWritesAreReadAsDamaged) {
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, kMarkingAutoexec));
  const fsys::path folder = rktest::gameSaveFolder(dir);
  fsys::create_directories(folder);
  const std::string config = (folder / "config.dat").string(), scores = (folder / "score_data.sca").string();
  for (const std::string& file : {config, scores}) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << file;
    EXPECT_EQ(ftruncate(fd, 1ll << 30), 0) << file;
    close(fd);
  }
  const rktest::GameRun run = rktest::runGame(dir, std::chrono::seconds(60));
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
  EXPECT_EQ(rktest::readBytes(dir.file("ran.txt")), "5 frames");
  EXPECT_NE(rktest::readBytes(config).find("WINDOW_MODE"), std::string::npos);
  EXPECT_LT(fsys::file_size(config), 4096u);
  EXPECT_GE(fsys::file_size(scores), 16u);
  EXPECT_LT(fsys::file_size(scores), 4096u);
  const std::string log = rktest::readBytes(rktest::gameErrorLog(dir).string());
  for (const char* name : {"/config.dat\r\n1073741824 bytes", "/score_data.sca\r\n1073741824 bytes"})
    EXPECT_NE(log.find(name), std::string::npos) << name << "\n" << log;
}

// What the tests put at a name where the game writes: a folder, empty or
// holding a file, a named pipe with a reader (so a writer's open would go
// through) or without, a link to a file elsewhere or to nothing.
enum class Held { kFolder, kFolderWithAFile, kPipeWithAReader, kPipe, kLink, kDanglingLink };

const char* describe(Held held) {
  switch (held) {
    case Held::kFolder: return "an empty folder";
    case Held::kFolderWithAFile: return "a folder holding a file";
    case Held::kPipeWithAReader: return "a named pipe with a reader";
    case Held::kPipe: return "a named pipe";
    case Held::kLink: return "a link to a file elsewhere";
    case Held::kDanglingLink: return "a link to nothing";
  }
  return "";
}

bool isPipe(Held held) { return held == Held::kPipeWithAReader || held == Held::kPipe; }

// A game run with `held` standing at each of `names`; links lead to
// `dir`/elsewhere (a file that holds "kept", or nothing). `intoPipes` gets the
// bytes that went into the pipes.
rktest::GameRun runBeside(const rktest::TempDir& dir, const std::vector<std::string>& names, Held held,
                          std::size_t& intoPipes) {
  if (held == Held::kLink) rktest::writeBytes(dir.file("elsewhere"), "kept");
  for (const std::string& name : names) {
    fsys::create_directories(fsys::path(name).parent_path());
    if (held == Held::kFolder || held == Held::kFolderWithAFile) fsys::create_directories(name);
    if (held == Held::kFolderWithAFile) rktest::writeBytes(name + "/inside", "inside");
    if (isPipe(held)) {
      EXPECT_EQ(mkfifo(name.c_str(), 0600), 0) << name;
    }
    if (held == Held::kLink || held == Held::kDanglingLink) {
      EXPECT_EQ(symlink(dir.file("elsewhere").c_str(), name.c_str()), 0) << name;
    }
  }
  rktest::PipeReader reader(held == Held::kPipeWithAReader ? names : std::vector<std::string>{});
  EXPECT_TRUE(reader.reading());
  const rktest::GameRun run = rktest::runGame(dir, std::chrono::seconds(60));
  intoPipes = reader.stop();
  return run;
}

// What `held` made at `name` is there as it was made, and nothing went into
// it or through it.
void expectLeftAlone(const rktest::TempDir& dir, const std::string& name, Held held) {
  const fsys::file_status status = fsys::symlink_status(name);
  switch (held) {
    case Held::kFolder: EXPECT_TRUE(fsys::is_directory(status) && fsys::is_empty(name)) << name; break;
    case Held::kFolderWithAFile: EXPECT_EQ(rktest::readBytes(name + "/inside"), "inside") << name; break;
    case Held::kPipeWithAReader:
    case Held::kPipe: EXPECT_TRUE(fsys::is_fifo(status)) << name; break;
    case Held::kLink:
    case Held::kDanglingLink: EXPECT_TRUE(fsys::is_symlink(status)) << name; break;
  }
  if (held == Held::kLink) {
    EXPECT_EQ(rktest::readBytes(dir.file("elsewhere")), "kept");
  }
  if (held == Held::kDanglingLink) {
    EXPECT_FALSE(fsys::exists(fsys::symlink_status(dir.file("elsewhere"))));
  }
}

// Something at the first names earlier versions gave the saves' temporaries,
// `config.dat.tmp` and `score_data.sca.tmp`, is never a reason for a save to
// fail: each save makes its temporary under a name of its own, nothing goes
// into a pipe or through a link, what stood there is left as it was, no other
// temporary remains, and the game ends in order with both files saved.
TEST(SaveFolder, NothingAtTheTemporariesNamesFailsASaveOrIsWrittenThrough) {
  for (const Held held : {Held::kFolder, Held::kFolderWithAFile, Held::kPipeWithAReader, Held::kPipe, Held::kLink,
                          Held::kDanglingLink}) {
    SCOPED_TRACE(describe(held));
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, kMarkingAutoexec));
    const fsys::path folder = rktest::gameSaveFolder(dir);
    const std::vector<std::string> names = {(folder / "config.dat.tmp").string(),
                                            (folder / "score_data.sca.tmp").string()};
    std::size_t intoPipes = 0;
    const rktest::GameRun run = runBeside(dir, names, held, intoPipes);
    EXPECT_EQ(intoPipes, 0u) << "bytes written into a pipe";
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
    const fsys::path config = folder / "config.dat", scores = folder / "score_data.sca";
    ASSERT_TRUE(fsys::is_regular_file(fsys::symlink_status(config)));
    ASSERT_TRUE(fsys::is_regular_file(fsys::symlink_status(scores)));
    EXPECT_NE(rktest::readBytes(config.string()).find("WINDOW_MODE"), std::string::npos);
    EXPECT_GE(rktest::readBytes(scores.string()).size(), 16u);
    for (const std::string& name : names) expectLeftAlone(dir, name, held);
    EXPECT_EQ(rktest::namesBeginningWith(folder, "config.dat."), std::vector<std::string>{"config.dat.tmp"});
    EXPECT_EQ(rktest::namesBeginningWith(folder, "score_data.sca."), std::vector<std::string>{"score_data.sca.tmp"});
  }
}

// Folders where the settings and the score file belong: the start-up reads
// them as damaged files, and the close puts both files in their place and
// ends the run as a success. An empty folder is gone; one holding a file is
// moved aside whole, beside the file, and the error log says where.
TEST(SaveFolder, FoldersAtTheSavesNamesAreReplacedAndWhatTheyHoldIsKept) {
  for (const Held held : {Held::kFolder, Held::kFolderWithAFile}) {
    SCOPED_TRACE(describe(held));
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, kMarkingAutoexec));
    const fsys::path folder = rktest::gameSaveFolder(dir);
    const std::vector<std::string> names = {(folder / "config.dat").string(), (folder / "score_data.sca").string()};
    std::size_t intoPipes = 0;
    const rktest::GameRun run = runBeside(dir, names, held, intoPipes);
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
    EXPECT_EQ(rktest::readBytes(dir.file("ran.txt")), "5 frames");
    ASSERT_TRUE(fsys::is_regular_file(fsys::symlink_status(names[0])));
    ASSERT_TRUE(fsys::is_regular_file(fsys::symlink_status(names[1])));
    EXPECT_NE(rktest::readBytes(names[0]).find("WINDOW_MODE"), std::string::npos);
    EXPECT_GE(rktest::readBytes(names[1]).size(), 16u);
    const std::string log = rktest::readBytes(rktest::gameErrorLog(dir).string());
    for (const char* name : {"config.dat", "score_data.sca"}) {
      const std::vector<std::string> aside = rktest::namesBeginningWith(folder, std::string(name) + ".folder-");
      if (held == Held::kFolder) {
        EXPECT_EQ(aside, std::vector<std::string>{});
        continue;
      }
      ASSERT_EQ(aside, std::vector<std::string>{std::string(name) + ".folder-1"});
      EXPECT_EQ(rktest::readBytes((folder / aside[0] / "inside").string()), "inside");
      EXPECT_NE(log.find("/" + std::string(name) + "\r\na folder holding files stood at the file's name: it was moved to "),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("/" + aside[0] + " with all it holds, and the file was saved in its place"), std::string::npos)
          << log;
    }
  }
}

// An error log that is no regular file: a named pipe, with a reader or
// without, or a link to a file elsewhere or to nothing. The start-up's entry
// (a settings file's aspect out of range) goes to the log in the data folder
// instead: never into the pipe, never through the link, without waiting for
// a reader; and the game ends in order with its saves.
TEST(SaveFolder, AnErrorLogThatIsNoRegularFileIsNeverWaitedOnOrWrittenThrough) {
  for (const Held held : {Held::kPipeWithAReader, Held::kPipe, Held::kLink, Held::kDanglingLink}) {
    SCOPED_TRACE(describe(held));
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, kMarkingAutoexec));
    rktest::writeGameConfig(dir, "ASPECT = 0:1\r\n");
    const std::string log = rktest::gameErrorLog(dir).string();
    std::size_t intoPipes = 0;
    const rktest::GameRun run = runBeside(dir, {log}, held, intoPipes);
    EXPECT_EQ(intoPipes, 0u) << "bytes written into the pipe";
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
    EXPECT_EQ(rktest::readBytes(dir.file("ran.txt")), "5 frames");
    EXPECT_NE(rktest::readBytes(dir.file("error_log.txt")).find("is out of range"), std::string::npos);
    expectLeftAlone(dir, log, held);
    EXPECT_NE(rktest::readBytes((rktest::gameSaveFolder(dir) / "config.dat").string()).find("WINDOW_MODE"),
              std::string::npos);
  }
}

// The fields of a line of the sync trace (tabs between them).
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
    fields.push_back(line.substr(at, tab - at));
  fields.push_back(line.substr(at));
  return fields;
}

// The lines of a sync trace, each split into its fields.
std::vector<std::vector<std::string>> traceEvents(const std::string& trace) {
  std::vector<std::vector<std::string>> events;
  const std::string text = rktest::readBytes(trace);
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    events.push_back(fieldsOf(text.substr(at, end - at)));
  return events;
}

// Each save is committed as a database commits: its temporary is flushed,
// renamed into place, and then the save folder is flushed, so that a power
// cut after the save finds the new file and not the old one. The game runs
// with a module that records its renames and flushes in order.
TEST(SaveFolder, EachSaveIsFlushedRenamedIntoPlaceAndItsFolderFlushed) {
  rktest::TempDir dir;
  ASSERT_TRUE(rktest::prepareGameFolder(dir, kMarkingAutoexec));
  const std::string trace = dir.file("sync.txt");
  rktest::GameRunOptions options;
  options.environment = rktest::preloading(RK_SYNC_TRACE_MODULE);
  options.environment.push_back("RK_SYNC_TRACE=" + trace);
  const rktest::GameRun run = rktest::runGame(dir, options, std::chrono::seconds(60));
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << WTERMSIG(run.status) << "\n" << run.errors;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;

  const std::vector<std::vector<std::string>> events = traceEvents(trace);
  const std::string text = rktest::readBytes(trace);
  const fsys::path folder = fsys::canonical(rktest::gameSaveFolder(dir));
  for (const char* name : {"config.dat", "score_data.sca"}) {
    SCOPED_TRACE(name);
    const auto renamed = std::find_if(events.begin(), events.end(), [&](const std::vector<std::string>& e) {
      return e.size() == 3 && e[0] == "rename" && fsys::path(e[2]).filename() == name;
    });
    ASSERT_NE(renamed, events.end()) << text;
    // The temporary's name is the save's own: the machine's, the process's.
    const std::string temporary = fsys::path((*renamed)[1]).filename().string();
    const std::string escaped = std::regex_replace(name, std::regex(R"(\.)"), R"(\.)");
    const std::regex form(escaped + R"(\.tmp\.[A-Za-z0-9_-]+-[0-9a-f]{12}\.[0-9]+\.[0-9]+)");
    EXPECT_TRUE(std::regex_match(temporary, form)) << temporary;
    const std::vector<std::string> fileFlushed = {"fsync file", (folder / temporary).string()};
    EXPECT_NE(std::find(events.begin(), renamed, fileFlushed), renamed) << "the temporary flushed before\n" << text;
    const auto nextFlush = std::find_if(renamed + 1, events.end(), [](const std::vector<std::string>& e) {
      return e[0].rfind("fsync", 0) == 0;
    });
    ASSERT_NE(nextFlush, events.end()) << "nothing flushed after the rename\n" << text;
    EXPECT_EQ(*nextFlush, (std::vector<std::string>{"fsync folder", folder.string()})) << text;
  }
}

// Stops at "removed.txt": the test takes the save folder away meanwhile.
constexpr char kRemovedWhileRunning[] = R"(
function main()
  io.open("running.txt", "w"):close()
  while not io.open("removed.txt", "r") do coroutine.yield() end
  exitGame()
  coroutine.yield()
end
entryCoRoutine("main")
)";

// The save folder removed while the game runs (a cleaner, the player), alone
// or with the data folders above it: each save makes it again, every level,
// as the start does, so the close writes both the settings and the scores,
// and each level made is flushed in the folder that holds it before anything
// is saved into it.
TEST(SaveFolder, OneRemovedWhileTheGameRunsIsMadeAgainByEachSave) {
  const struct {
    const char* name;
    const char* dataHome;  // the game's XDG_DATA_HOME, below the test's folder
    const char* removed;   // what the test removes, below the test's folder
  } cases[] = {
      {"the save folder", "home", u8"home/装甲機兵クォルヴァンデル体験版"},
      {"the data folders above it", "data/share", "data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rktest::TempDir dir;
    ASSERT_TRUE(rktest::prepareGameFolder(dir, kRemovedWhileRunning));
    const fsys::path root = dir.path();
    const fsys::path folder = root / c.dataHome / kFolderName, removed = root / fsys::u8path(c.removed);
    rktest::writeBytes((folder / "config.dat").string(), "SCREEN_SIZE = (320,180)\r\n# an earlier session\r\n");
    const std::string trace = dir.file("sync.txt");
    rktest::GameRunOptions options;
    options.environment = rktest::preloading(RK_SYNC_TRACE_MODULE);
    options.environment.push_back("RK_SYNC_TRACE=" + trace);
    options.environment.push_back("XDG_DATA_HOME=" + (root / c.dataHome).string());
    const pid_t pid = rktest::startGame(dir, options);
    ASSERT_GT(pid, 0);
    showcase::GameKiller killer{pid};
    ASSERT_TRUE(rktest::waitUntil(pid, std::chrono::seconds(60), [&] { return fsys::exists(dir.file("running.txt")); }));
    ASSERT_GT(fsys::remove_all(removed), 0u);
    rktest::writeBytes(dir.file("removed.txt"), "");
    const rktest::GameRun run = rktest::waitForGame(dir, pid, std::chrono::seconds(60));
    killer.pid = -1;
    ASSERT_TRUE(rktest::endedInOrder(run));
    const std::string config = rktest::readBytes((folder / "config.dat").string());
    EXPECT_NE(config.find("WINDOW_MODE"), std::string::npos) << "the settings saved: " << config;
    EXPECT_GE(rktest::readBytes((folder / "score_data.sca").string()).size(), 16u) << "the scores saved";
    EXPECT_FALSE(fsys::exists(folder / "error_log.txt")) << rktest::readBytes((folder / "error_log.txt").string());

    // Each level made again, top down, and the folder that holds it flushed
    // next, before the first file is renamed into the save folder.
    std::vector<fsys::path> levels = {folder};
    while (levels.front() != removed) levels.insert(levels.begin(), levels.front().parent_path());
    const std::vector<std::vector<std::string>> events = traceEvents(trace);
    const auto firstRename = std::find_if(events.begin(), events.end(),
                                          [](const std::vector<std::string>& e) { return e[0] == "rename"; });
    auto at = events.begin();
    for (const fsys::path& level : levels) {
      SCOPED_TRACE(level.string());
      at = std::find(at, events.end(), std::vector<std::string>{"mkdir", level.string()});
      ASSERT_LT(at, firstRename) << "not made before the first save\n" << rktest::readBytes(trace);
      const auto flush = std::find_if(at, events.end(), [](const std::vector<std::string>& e) {
        return e[0].rfind("fsync", 0) == 0;
      });
      ASSERT_NE(flush, events.end());
      EXPECT_EQ(*flush, (std::vector<std::string>{"fsync folder", fsys::canonical(level.parent_path()).string()}));
    }
  }
}

// Sets the master volume to VOLUME, says it is ready, waits for "go.txt",
// saves the settings and the scores over and over, and writes how many of
// those saves failed to "failed.txt" before it ends the game.
constexpr char kSavingOverAndOver[] = R"(
function main()
  createGameConfig():setTotalVolume(VOLUME)
  io.open("ready.txt", "w"):close()
  while not io.open("go.txt", "r") do coroutine.yield() end
  local failed = 0
  for i = 1, 100 do
    if not saveGameData("settings") then failed = failed + 1 end
    if not saveGameData("scores") then failed = failed + 1 end
  end
  local file = io.open("failed.txt", "w") file:write(tostring(failed)) file:close()
  exitGame()
  coroutine.yield()
end
entryCoRoutine("main")
)";

// Two copies of the game saving into one folder at once, as on a home folder
// two machines share, each over and over: every save succeeds, a reader
// meanwhile only ever finds a whole settings file of one copy or the other
// (never an empty or torn one), both end in order, and no temporary is left.
TEST(SaveFolder, TwoCopiesSavingIntoOneFolderAtOnceEachPutAWholeFile) {
  const char* volumes[] = {"0.3", "0.7"};
  const std::string lines[] = {"TOTAL_VOL = 30%\r\n", "TOTAL_VOL = 70%\r\n"};
  std::unique_ptr<rktest::TempDir> dirs[2] = {std::make_unique<rktest::TempDir>(),
                                              std::make_unique<rktest::TempDir>()};
  const fsys::path folder = rktest::gameSaveFolder(*dirs[0]);
  pid_t pids[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(rktest::prepareGameFolder(*dirs[i], "VOLUME = " + std::string(volumes[i]) + kSavingOverAndOver));
    // Each its own runtime folder (the single-instance lock), as on two machines.
    rktest::GameRunOptions options;
    options.environment = {"XDG_DATA_HOME=" + dirs[0]->file("home")};
    pids[i] = rktest::startGame(*dirs[i], options);
    ASSERT_GT(pids[i], 0);
  }
  showcase::GameKiller killers[2] = {{pids[0]}, {pids[1]}};
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(rktest::waitForFile(dirs[i]->file("ready.txt"), std::chrono::seconds(60)));
  const std::string config = (folder / "config.dat").string();
  // The file as the copies found it (the harness's small window in a
  // sanitized build), or none until the first save; from then on a file
  // always stands there.
  const std::string before = rktest::readBytes(config);
  int reads = 0;
  std::string notWhole;
  auto readWhole = [&] {
    if (!fsys::exists(config)) return;
    const std::string text = rktest::readBytes(config);
    ++reads;
    if (text == before && !before.empty()) return;
    const bool one = (text.find(lines[0]) != std::string::npos) != (text.find(lines[1]) != std::string::npos);
    const bool ends = !text.empty() && text.back() == '"' && text.find("\r\nFONT = \"") != std::string::npos;
    if (!(one && ends) && notWhole.empty()) notWhole = std::to_string(text.size()) + " bytes:\n" + text;
  };
  for (int i = 0; i < 2; ++i) rktest::writeBytes(dirs[i]->file("go.txt"), "");
  while (!rktest::hasEnded(pids[0]) || !rktest::hasEnded(pids[1])) {
    readWhole();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(volumes[i]);
    const rktest::GameRun run = rktest::waitForGame(*dirs[i], pids[i], std::chrono::seconds(60));
    killers[i].pid = -1;
    ASSERT_TRUE(rktest::endedInOrder(run));
    EXPECT_EQ(rktest::readBytes(dirs[i]->file("failed.txt")), "0") << "saves that failed";
  }
  readWhole();
  EXPECT_EQ(notWhole, "") << "in " << reads << " reads";
  EXPECT_GE(rktest::readBytes((folder / "score_data.sca").string()).size(), 16u);
  EXPECT_EQ(rktest::namesBeginningWith(folder, "config.dat."), std::vector<std::string>{});
  EXPECT_EQ(rktest::namesBeginningWith(folder, "score_data.sca."), std::vector<std::string>{});
  EXPECT_FALSE(fsys::exists(folder / "error_log.txt")) << rktest::readBytes((folder / "error_log.txt").string());
}

}  // namespace
