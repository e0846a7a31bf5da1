// What a pack's directory shows when records were replaced, inserted or lost
// while every record still reads: the packs the tools write list each name
// once, as text, with its bytes after the directory, and leave no bytes to no
// entry but the padding to a multiple of 16. A record that breaks this is a
// sign that names were lost, which the walk alone cannot see.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rk::res {

// A name a pack can list: not empty, no control bytes, text in the program's
// code page or in UTF-8.
bool isUsableEntryName(std::string_view name);

class PackLayout {
 public:
  // A record whose bytes lie inside the content. Returns what is wrong with its
  // name (unusable, or listed before), empty when nothing is; `shown` is the
  // name as messages show it.
  std::string addEntry(std::uint32_t number, const std::string& name, const std::string& shown, std::uint32_t offset,
                       std::uint32_t size);
  // A record skipped because its bytes do not lie inside the content.
  void addSkipped(std::uint32_t offset, std::uint32_t size);
  // Once the walk read every record and ended at `directoryEnd`, gives each
  // entry whose bytes start inside the directory to `fault`, and each run of
  // bytes that no entry holds to `unused` (a skipped record's stated offset or
  // size accounts for one such run). Unused bytes alone are no damage (other
  // writers pad more), only a hint of where lost names went.
  void finish(std::uint64_t directoryEnd, std::uint32_t contentSize, std::uint32_t count,
              const std::function<void(const std::string&)>& fault,
              const std::function<void(const std::string&)>& unused) const;

 private:
  struct Entry {
    std::uint32_t number;
    std::string shown;
    std::uint32_t offset, size;
  };
  struct Skipped {
    std::uint32_t offset, size;
  };
  std::vector<Entry> entries_;
  std::vector<Skipped> skipped_;  // the first few: past them the directory is plainly damaged
  std::unordered_map<std::string, std::uint32_t> first_;  // name -> the record that first listed it
};

}  // namespace rk::res
