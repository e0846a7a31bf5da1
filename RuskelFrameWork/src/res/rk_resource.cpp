#include "res/rk_resource.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "fs/rk_file_manager.h"
#include "host/text.h"
#include "kernel/rk_error_log.h"
#include "kernel/rk_instance_table.h"
#include "rk_pack_layout.h"

namespace rk::res {

namespace {

constexpr const char* kSource = "src/res/rk_resource";
const SingletonReport kManagerReport{kSource, "rk::res::ResourceManager", 269, 288, 279};

void report(int line, const char* text) { debug::writeErrorLog(kSource, line, text); }

std::uint32_t readU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// An entry name read from a pack, fit for one line of a message: a damaged
// directory can hold names of any length and bytes of any kind.
std::string shownEntryName(const char* name) {
  constexpr std::size_t kLongest = 60;
  const std::string_view whole(name);
  std::string shown(whole.substr(0, host::text::fitLength(whole, kLongest)));
  // Text that is no CP932 would make the whole message fail to convert.
  const bool convertible = !host::text::cp932ToUtf8(shown).empty();
  for (char& c : shown) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && !convertible)) c = '?';
  }
  return "\"" + shown + (shown.size() < whole.size() ? "...\"" : "\"");
}

// Reports what is wrong with a pack's directory, naming the pack. A directory
// damaged all through (a count far too large walks the records into the
// entries' bytes) would write an entry per skipped record, each with its
// stack trace, for minutes: past the first few, damaged records are counted
// and told once at the end.
class DirectoryFaults {
 public:
  // `manager` (may be null) keeps a note of every entry lost, for the message
  // of a file of that name that is then not found.
  DirectoryFaults(const std::string& pack, ResourceManager* manager) : pack_(pack), manager_(manager) {}
  ~DirectoryFaults() {
    if (untold_ > 0) write(560, std::to_string(untold_) + " more damaged directory records skipped");
    if (untold_misfits_ > 0) write(562, std::to_string(untold_misfits_) + " more directory records that do not fit");
  }
  DirectoryFaults(const DirectoryFaults&) = delete;
  DirectoryFaults& operator=(const DirectoryFaults&) = delete;

  // A fault that ends the walk, losing the names of the entries left: always told.
  void add(int line, const std::string& what) {
    write(line, what);
    if (manager_) manager_->noteLostEntry("", pack_ + ": " + what);
  }
  // A record that is skipped; `entry` is its name, which may itself be garbage
  // (`usable` false): the name the record once held is then lost.
  void skip(int line, const std::string& entry, bool usable, const std::string& what) {
    if (manager_) manager_->noteLostEntry(entry, pack_ + ": " + what);
    if (!usable) noteNamesLost(what);
    if (told_ < kToldRecords) {
      ++told_;
      write(line, what);
    } else {
      ++untold_;
    }
  }
  // A record that reads but does not fit the pack (replaced, inserted, or a
  // count that no longer matches): what names it took is unknown, so the
  // first such fault is told with every name then not found.
  void misfit(int line, const std::string& what) {
    noteNamesLost(what);
    if (told_ < kToldRecords) {
      ++told_;
      write(line, what);
    } else {
      ++untold_misfits_;
    }
  }
  // Bytes that no entry holds: no damage on their own, so nothing is written
  // for a pack that loads; a name then not found is told of them.
  void unused(const std::string& what) { noteNamesLost(what); }

 private:
  static constexpr int kToldRecords = 8;
  void write(int line, const std::string& what) const {
    report(line, ("rk::res::RomPack::setup\n" + pack_ + ": " + what).c_str());
  }
  void noteNamesLost(const std::string& what) {
    if (manager_ && !names_lost_noted_) manager_->noteLostEntry("", pack_ + ": " + what);
    names_lost_noted_ = true;
  }
  const std::string& pack_;
  ResourceManager* manager_;
  int told_ = 0;
  std::uint64_t untold_ = 0;
  std::uint64_t untold_misfits_ = 0;
  bool names_lost_noted_ = false;
};

}  // namespace

int nameKey(const char* name) {
  if (!name) return 0;
  std::uint32_t sum = 0;
  for (const char* p = name; *p; ++p) sum += static_cast<std::uint32_t>(static_cast<signed char>(*p) + 3);
  return static_cast<int>(sum % 251u);
}

// ------------------------------------------------------------------ ResourceData

ResourceData::ResourceData(const char* name, ResourceManager* manager)
    : key_(nameKey(name)), name_(name ? name : ""), manager_(manager) {
  if (!manager_) {
    report(76, "rk::res::ResourceData::ResourceData");
    return;
  }
  manager_->insert(this);
}

ResourceData::~ResourceData() {
  if (count() != 0) report(119, "rk::res::ResourceData::~ResourceData");
  if (parent_) {
    ResourceData* parent = parent_;
    parent_ = nullptr;
    --parent->view_count_;
    parent->release(kSource, 121);
  }
}

void ResourceData::destroy() {
  if (!manager_) {
    report(233, "rk::res::ResourceData::destroy");
    return;
  }
  manager_->removeResourceData(this);
}

void ResourceData::reload() {
  if (view_) return;
  fs::FileManager* files = fs::FileManager::getInstance();
  if (!files) return;
  ResourcePtr self(this);  // keeps the resource alive while the load is queued
  files->reloadFile(this);
}

void ResourceData::setView(const std::uint8_t* bytes, std::uint32_t size, ResourceData* parent) {
  if (parent) {
    parent->addRef();
    ++parent->view_count_;
  }
  ResourceData* old = parent_;
  parent_ = parent;
  view_ = true;
  view_bytes_ = bytes;
  view_size_ = size;
  if (old) {
    --old->view_count_;
    old->release(kSource, 160);
  }
}

const std::uint8_t* ResourceData::data() const {
  if (view_) return view_bytes_;
  return owned_.empty() ? nullptr : owned_.data();
}

std::uint32_t ResourceData::size() const {
  return view_ ? view_size_ : static_cast<std::uint32_t>(owned_.size());
}

// --------------------------------------------------------------- ResourceManager

ResourceManager* ResourceManager::createInstance() {
  return singletonCreate<ResourceManager>(InstanceSlot::ResourceManager, kManagerReport);
}

ResourceManager* ResourceManager::getInstance() {
  return singletonGet<ResourceManager>(InstanceSlot::ResourceManager, kManagerReport);
}

void ResourceManager::destroyInstance() {
  singletonDestroy<ResourceManager>(InstanceSlot::ResourceManager, kManagerReport);
}

ResourceManager::ResourceManager() = default;

ResourceManager::~ResourceManager() {
  // Resources that outlive the manager must not reach back into it.
  for (auto& entry : map_) entry.second->detachManager();
}

ResourcePtr ResourceManager::findResource(const std::string& name) {
  auto range = map_.equal_range(nameKey(name));
  for (auto it = range.first; it != range.second; ++it)
    if (it->second->name() == name) return ResourcePtr(it->second);
  return ResourcePtr();
}

ResourcePtr ResourceManager::getResourceData(const std::string& name) {
  ResourcePtr found = findResource(name);
  if (found) return found;
  return ResourcePtr(new ResourceData(name.c_str(), this));
}

void ResourceManager::insert(ResourceData* resource) { map_.emplace(resource->key(), resource); }

void ResourceManager::noteLostEntry(const std::string& name, const std::string& why) {
  // Bounded: a directory damaged all through lists garbage by the thousand.
  constexpr std::size_t kMostNamed = 1024, kMostUnnamed = 8;
  if (!name.empty()) {
    if (lost_.size() < kMostNamed || lost_.count(name)) lost_[name] = why;
  } else if (lost_unnamed_.size() < kMostUnnamed &&
             std::find(lost_unnamed_.begin(), lost_unnamed_.end(), why) == lost_unnamed_.end()) {
    lost_unnamed_.push_back(why);
  }
}

std::vector<std::string> ResourceManager::lostEntryNotes(const std::string& name) const {
  std::vector<std::string> notes;
  auto own = lost_.find(name);
  if (own != lost_.end()) notes.push_back(own->second);
  notes.insert(notes.end(), lost_unnamed_.begin(), lost_unnamed_.end());
  return notes;
}

void ResourceManager::removeResourceData(ResourceData* resource) {
  auto range = map_.equal_range(resource->key());
  if (range.first == range.second) {
    report(401, "rk::res::ResourceManager::removeResourceData");
    return;
  }
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == resource) {
      map_.erase(it);
      return;
    }
  }
}

// ------------------------------------------------------------------------ RomPack

RomPack::RomPack() = default;
RomPack::~RomPack() = default;

bool RomPack::load(const char* name) {
  name_ = name ? name : "";
  fs::FileManager* files = fs::FileManager::getInstance();
  if (!files) return false;
  pack_ = files->loadFile(name_, "rb", true, nullptr);
  return static_cast<bool>(pack_);
}

bool RomPack::isReady() const { return pack_ && pack_->isLoaded(); }

void RomPack::setup(bool script) {
  const std::uint8_t* content = pack_ ? pack_->data() : nullptr;
  const std::uint32_t size = pack_ ? pack_->size() : 0;
  DirectoryFaults faults(name_, pack_ ? pack_->manager() : nullptr);
  if (!content || size < 16) {
    faults.add(520, !pack_ ? std::string("not loaded")
                           : "truncated: content has " + std::to_string(size) + " bytes, less than the 16-byte header");
    return;
  }
  ResourceManager* manager = ResourceManager::getInstance();
  if (!manager) return;

  const std::uint32_t count = readU32(content);
  const std::string sizes = "header says " + std::to_string(count) + " entries, content has " + std::to_string(size) +
                            " bytes";
  std::uint64_t cursor = 16;
  PackLayout layout;
  bool walked = true;  // every record read
  for (std::uint32_t i = 0; i < count; ++i) {
    auto which = [i] { return "entry " + std::to_string(i + 1); };
    // The directory record and its name must lie inside the content; past that
    // point nothing further can be read, so the walk ends.
    if (cursor + 8 > size) {
      faults.add(535, "truncated: " + sizes + " and ends inside the record of " + which());
      walked = false;
      break;
    }
    const std::uint32_t offset = readU32(content + cursor);
    const std::uint32_t length = readU32(content + cursor + 4);
    const std::uint8_t* nameStart = content + cursor + 8;
    const void* zero = std::memchr(nameStart, 0, size - (cursor + 8));
    if (!zero) {
      faults.add(545, "truncated: " + sizes + " and ends inside the name of " + which());
      walked = false;
      break;
    }
    std::string entryName(reinterpret_cast<const char*>(nameStart));
    const std::uint64_t recordEnd = (static_cast<const std::uint8_t*>(zero) - content) + 1;
    cursor = (recordEnd + 15) & ~std::uint64_t(15);

    // An entry whose bytes do not lie inside the content is skipped.
    if (offset > size || length > size - offset) {
      const std::string where = offset > size ? "offset " + std::to_string(offset) + " past the end"
                                              : "bytes " + std::to_string(offset) + " to " +
                                                    std::to_string(std::uint64_t(offset) + length) + " run past the end";
      faults.skip(556, entryName, isUsableEntryName(entryName),
                  which() + " " + shownEntryName(entryName.c_str()) + ": " + where + " (content has " +
                      std::to_string(size) + " bytes)");
      layout.addSkipped(offset, length);
      continue;
    }
    // Data never starts before the end of its own record: such a record (its
    // offset and size zeroed, say) lost the entry's place, and its bytes would
    // be a piece of the directory.
    if (offset < recordEnd) {
      faults.skip(557, entryName, isUsableEntryName(entryName),
                  which() + " " + shownEntryName(entryName.c_str()) + ": data at " + std::to_string(offset) +
                      " lies inside the directory, before the end of its own record at " + std::to_string(recordEnd));
      layout.addSkipped(offset, length);
      continue;
    }
    const std::string misfit = layout.addEntry(i + 1, entryName, shownEntryName(entryName.c_str()), offset, length);
    if (!misfit.empty()) faults.misfit(558, misfit);
    ResourcePtr entry = manager->getResourceData(entryName);
    if (!entry->data()) {
      entry->setView(content + offset, length, pack_.get());
      if (script) entry->setRunnable(true);
    }
    entries_.push_back(entry);
  }
  // A directory read to its end may still have lost names to records that
  // were replaced or inserted, or to a count that changed.
  if (walked)
    layout.finish(
        cursor, size, count, [&faults](const std::string& misfit) { faults.misfit(559, misfit); },
        [&faults](const std::string& unused) { faults.unused(unused); });
}

}  // namespace rk::res
