// A data folder for the held-bullets runs: the build's data folder linked
// in, with a script pack of every game script and the held-bullets autoexec
// (bench/held_bullets/) in place of the game's; removed with the object.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "res/rk_pack_writer.h"

namespace bench {

namespace fsys = std::filesystem;

inline std::string fileText(const fsys::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HeldBulletsFolder {
 public:
  // Each early return leaves ready_ false, so a caller has to check ready() before using the
  // folder.
  HeldBulletsFolder() {
    std::string pattern = (fsys::temp_directory_path() / "rkbench-bullets-XXXXXX").string();
    // mkdtemp writes the real name over the X characters in pattern itself, so pattern is the path
    // afterwards. On failure dir_ stays empty and the destructor removes nothing.
    if (!mkdtemp(pattern.data())) return;
    dir_ = pattern;
    const fsys::path data = RK_BINARY_DIR "/data";
    // script.pkp gets no link because the pack written below would otherwise go through it into
    // the build's own file.
    for (const auto& entry : fsys::directory_iterator(data))
      if (entry.path().filename() != "script.pkp") fsys::create_symlink(entry.path(), dir_ / entry.path().filename());
    const fsys::path sources = RK_SOURCE_DIR "/data/script";
    std::vector<rk::res::PackEntry> entries;
    for (const auto& entry : fsys::recursive_directory_iterator(sources)) {
      if (entry.path().extension() != ".lua") continue;
      // The path below the sources becomes the entry name: data/script/a/b.lua is stored as
      // script/a/b.a. The autoexec keeps its entry name and only its text comes from elsewhere.
      fsys::path name = "script" / fsys::relative(entry.path(), sources);
      name.replace_extension(".a");
      const bool autoexec = name == "script/autoexec.a";
      const std::string text = fileText(autoexec ? fsys::path(RK_SOURCE_DIR "/bench/held_bullets/autoexec.lua") : entry.path());
      entries.push_back({name.generic_string(), std::vector<std::uint8_t>(text.begin(), text.end())});
    }
    std::vector<std::uint8_t> pack;
    if (!rk::res::buildPackFile(entries, pack)) return;
    std::ofstream(dir_ / "script.pkp", std::ios::binary).write(reinterpret_cast<const char*>(pack.data()), pack.size());
    fsys::create_directories(dir_ / "home");
    fsys::create_directories(dir_ / "run");
    fsys::permissions(dir_ / "run", fsys::perms::owner_all);
    ready_ = true;
  }
  ~HeldBulletsFolder() {
    std::error_code ec;
    // remove_all deletes the symlinks without following them, so the build's data stays. The error
    // code overload reports a failure without throwing from the destructor.
    if (!dir_.empty()) fsys::remove_all(dir_, ec);
  }
  bool ready() const { return ready_; }
  const fsys::path& dir() const { return dir_; }

 private:
  fsys::path dir_;
  bool ready_ = false;
};

}  // namespace bench
