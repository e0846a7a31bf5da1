// Every test binary keeps its files out of the real user's folders, also when
// it is run by hand without the environment scripts/test sets: before any test
// runs, the application-data folder (the saves, the error log) is a temporary
// folder of this process's own, removed when the process ends. A test that
// needs another home sets its own for its scope.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

std::string g_home;
pid_t g_owner = 0;

// Only the process that made the folder removes it: a forked child that
// exits through exit() leaves it to its parent.
void removeHome() {
  if (getpid() != g_owner || g_home.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(g_home, ignored);
}

constexpr char kPrefix[] = "rktest-home-";

// A test program started by another one (a test that runs its own binary
// again) shares its parent's home, which the parent removes.
bool inheritedHome() {
  const char* inherited = std::getenv("XDG_DATA_HOME");
  if (!inherited || inherited[0] != '/') return false;
  const std::filesystem::path path(inherited);
  std::error_code error;
  return path.filename().string().rfind(kPrefix, 0) == 0 && std::filesystem::is_directory(path, error);
}

const bool kTestHome = [] {
  if (inheritedHome()) return true;
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  std::string pattern = ((error ? std::filesystem::path("/tmp") : temp) / (std::string(kPrefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "no temporary home for the tests: %s: %s\n", pattern.c_str(), std::strerror(errno));
    std::_Exit(1);
  }
  g_home = pattern;
  g_owner = getpid();
  setenv("XDG_DATA_HOME", g_home.c_str(), 1);
  std::atexit(removeHome);
  return true;
}();

}  // namespace
