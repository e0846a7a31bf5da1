// Test helpers: a temporary folder removed at the end of the test, and a guard
// that restores the current directory.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace rktest {

// Gives tests scratch folders and small file helpers. A TempDir makes its folder when constructed
// and removes it with its contents when destroyed, while CurrentDirGuard changes the process-wide
// current directory for a scope. Locals are destroyed in reverse order, so a guard declared after
// its TempDir leaves the folder before it is removed.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rktest-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so it needs a writable buffer.
    char* made = mkdtemp(pattern.data());
    path_ = made ? made : "";
  }
  ~TempDir() {
    // The error_code overload reports failure without throwing; an exception leaving a destructor
    // would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class CurrentDirGuard {
 public:
  // The old directory is saved in the initialiser, before the body changes it.
  explicit CurrentDirGuard(const std::string& to) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(to);
  }
  ~CurrentDirGuard() {
    std::error_code ec;
    std::filesystem::current_path(before_, ec);
  }

 private:
  std::filesystem::path before_;
};

// A file that cannot be opened reads as an empty string.
inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The names in `folder` that begin with `prefix`, in order.
inline std::vector<std::string> namesBeginningWith(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Counts overlapping matches, since the search resumes one character on: "aa" occurs twice in
// "aaa".
inline std::size_t countOf(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace rktest
