/*
 * Builds a tree of named, typed values, writes it as a flat run of 16-byte records followed by a
 * table of zero-ended strings, and walks such bytes back. Buffers own their children; building a
 * file gathers the strings, measures the records, gives the strings their offsets and writes the
 * records again with them. The reader moves a cursor over the records: entering a buffer stacks
 * the position after its subtree, and leaving returns there. Children follow their buffer depth
 * first, so the stored subtree size is what tells the reader where a buffer stops.
 */
#include "res/rk_data_chank_buffer.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "fs/rk_save_file.h"
#include "kernel/rk_error_log.h"

namespace rk::res {

namespace {

constexpr const char* kSource = "src/res/rk_data_chank_buffer";

void report(int line, const char* text) { debug::writeErrorLog(kSource, line, text); }

void appendU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The bytes are widened to unsigned before the shift: as a plain int, a top byte of 0x80 or more
// would run into the sign bit.
std::uint32_t readU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Gives 0 while there is no table, which the measuring pass in buildFile relies on: the records'
// length does not depend on the offsets in them.
std::uint32_t offsetOf(const DataChankBuffer::NameOffsets* names, const std::string& text) {
  if (!names) return 0;
  auto it = names->find(text);
  return it == names->end() ? 0 : it->second;
}

}  // namespace

// Drops the fraction and wraps modulo 2^32 instead of saturating: 4294967295.0 and -1.5 both
// become -1. NaN and the infinities give 0.
std::int32_t truncateToInt32(double number) {
  if (!std::isfinite(number)) return 0;
  double wrapped = std::fmod(std::trunc(number), 4294967296.0);
  // fmod keeps the sign of its argument, and a negative whole number has no defined cast to
  // unsigned, so -1 is first lifted to 4294967295.
  if (wrapped < 0) wrapped += 4294967296.0;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(wrapped));
}

std::uint32_t DataChankFloat::valueBits() const {
  std::uint32_t bits;
  std::memcpy(&bits, &value_, sizeof bits);
  return bits;
}

// ---------------------------------------------------------------- DataChankBuffer

DataChankBuffer::~DataChankBuffer() = default;

// Covers the whole subtree, this record included: two children of 16 bytes give 48. The reader's
// inChank uses the stored figure to find the subtree's end.
std::uint32_t DataChankBuffer::getSize() const {
  std::uint32_t size = kDataChankRecordSize;
  for (const auto& child : children_) size += child->getSize();
  return size;
}

void DataChankBuffer::addChank(std::unique_ptr<DataChank> child) {
  if (child) children_.push_back(std::move(child));
}

void DataChankBuffer::addDataChankInt(const std::string& name, double number) {
  addChank(std::make_unique<DataChankInt>(name, truncateToInt32(number)));
}

void DataChankBuffer::addDataChankFloat(const std::string& name, double number) {
  addChank(std::make_unique<DataChankFloat>(name, static_cast<float>(number)));
}

void DataChankBuffer::addDataChankBoolean(const std::string& name, bool value) {
  addChank(std::make_unique<DataChankBoolean>(name, value));
}

void DataChankBuffer::addDataChankString(const std::string& name, const std::string& text) {
  addChank(std::make_unique<DataChankString>(name, text));
}

// Takes ownership of the raw pointer when it returns true; after a refusal the child still belongs
// to whoever held it.
bool DataChankBuffer::addDataChankBuffer(DataChankBuffer* child) {
  // Two owners would delete it twice; a buffer inside itself never ends.
  bool refused = !child || child->owner_;
  // Climbs from this buffer to the root. If A holds B, adding A to B meets A at the second step
  // and is refused, although A itself has no owner.
  for (const DataChankBuffer* at = this; at && !refused; at = at->owner_) refused = at == child;
  if (refused) {
    report(96, "rk::res::DataChankBuffer::addDataChankBuffer");
    return false;
  }
  child->owner_ = this;
  children_.emplace_back(child);
  return true;
}

// emplace leaves an existing key alone, so a string used several times, as a name or as text, is
// stored once. The zeros hold the place until buildFile assigns offsets.
void DataChankBuffer::collectNames(NameOffsets& names) const {
  names.emplace(name(), 0);
  for (const auto& child : children_) {
    if (child->kind() == kDataChankBuffer) {
      static_cast<const DataChankBuffer&>(*child).collectNames(names);
      continue;
    }
    names.emplace(child->name(), 0);
    if (child->kind() == kDataChankString) names.emplace(static_cast<const DataChankString&>(*child).value(), 0);
  }
}

// Returns the length of `records` so far, not this subtree's share, so the vector must start empty
// for the result to be the size of the record area.
std::uint32_t DataChankBuffer::outputData(std::vector<std::uint8_t>& records, const NameOffsets* names) const {
  appendU16(records, kDataChankBuffer);
  appendU16(records, kDataChankRecordSize);
  appendU32(records, getSize());
  appendU32(records, offsetOf(names, name()));
  appendU32(records, valueBits());
  for (const auto& child : children_) {
    const int kind = child->kind();
    if (kind == kDataChankBuffer) {
      static_cast<const DataChankBuffer&>(*child).outputData(records, names);
      continue;
    }
    std::uint32_t value = child->valueBits();
    if (kind == kDataChankString) {
      // The record has a fixed length, so a string's text goes to the table and its offset stands
      // in the value field.
      value = offsetOf(names, static_cast<const DataChankString&>(*child).value());
    } else if (kind < kDataChankInt || kind > kDataChankBuffer) {
      report(143, "rk::res::DataChankBuffer::outputData");
      value = 0;
    }
    appendU16(records, static_cast<std::uint16_t>(kind));
    appendU16(records, kDataChankRecordSize);
    appendU32(records, child->getSize());
    appendU32(records, offsetOf(names, child->name()));
    appendU32(records, value);
  }
  return static_cast<std::uint32_t>(records.size());
}

std::vector<std::uint8_t> DataChankBuffer::buildFile() const {
  NameOffsets names;
  collectNames(names);
  std::vector<std::uint8_t> file;
  // This pass serves to learn where the strings start. A root with one int takes 32 bytes, so the
  // first string lies at 32 and, if it has 4 characters, the next at 37.
  std::uint32_t offset = outputData(file, nullptr);
  for (auto& entry : names) {
    entry.second = offset;
    offset += static_cast<std::uint32_t>(entry.first.size()) + 1;
  }
  file.clear();
  outputData(file, &names);
  // The map's keys have not changed since the offsets were given, so this loop meets the strings
  // in the same order. The extra byte is the terminator counted there.
  for (const auto& entry : names) file.insert(file.end(), entry.first.c_str(), entry.first.c_str() + entry.first.size() + 1);
  return file;
}

bool DataChankBuffer::outputDataChankBuffer(const std::string& path) const {
  // The system takes a name up to its first zero byte: a name holding one
  // would save under another name, cut there.
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  const std::vector<std::uint8_t> bytes = buildFile();
  return fs::saveFileReplacing(path, bytes.data(), bytes.size());
}

// ---------------------------------------------------------------- DataChankReader

DataChankReader::DataChankReader(ResourceData* resource) : resource_(resource) {
  Record root;
  if (!recordAt(0, root)) {
    report(210, "rk::res::DataChankReader::DataChankReader");
    return;
  }
  const std::uint32_t size = resource_->size();
  // The root's size bounds the walk, which keeps the string table behind the records from being
  // read as records; a size beyond the data is cut to the data.
  end_ = root.size <= size ? root.size : size;
  if (root.size > size) report(216, "rk::res::DataChankReader::DataChankReader");
}

bool DataChankReader::recordAt(std::uint32_t position, Record& record) const {
  const std::uint8_t* data = resource_ ? resource_->data() : nullptr;
  const std::uint32_t size = resource_ ? resource_->size() : 0;
  // The first comparison must come before the subtraction, which would wrap for a position past
  // the end. With 40 bytes, position 32 leaves 8 and is refused.
  if (!data || position > size || size - position < kDataChankRecordSize) return false;
  const std::uint8_t* p = data + position;
  record.kind = static_cast<std::uint16_t>(p[0] | p[1] << 8);
  record.length = static_cast<std::uint16_t>(p[2] | p[3] << 8);
  record.size = readU32(p + 4);
  record.nameOffset = readU32(p + 8);
  record.value = readU32(p + 12);
  return true;
}

std::string DataChankReader::textAt(std::uint32_t offset) const {
  const std::uint8_t* data = resource_ ? resource_->data() : nullptr;
  const std::uint32_t size = resource_ ? resource_->size() : 0;
  // Offsets count from the start of the resource. Finding the zero within the data first is what
  // lets the string below be built from a bare pointer.
  const void* zero = data && offset < size ? std::memchr(data + offset, 0, size - offset) : nullptr;
  if (!zero) {
    report(240, "rk::res::DataChankReader::getText");
    return std::string();
  }
  return std::string(reinterpret_cast<const char*>(data + offset));
}

void DataChankReader::nextChank() {
  // Records are 16 bytes; any other length field would stall or scatter a walk.
  Record record;
  if (recordAt(cursor_, record) && record.length != kDataChankRecordSize)
    report(252, "rk::res::DataChankReader::nextChank");
  // Moves one record, so from a buffer it lands on the first child, not the next sibling. Stopping
  // at end_ keeps the unsigned subtraction from wrapping on a later call.
  cursor_ = end_ - cursor_ < kDataChankRecordSize ? end_ : cursor_ + kDataChankRecordSize;
}

// Calling this and then outChank at once skips a whole subtree. The sum is 64-bit so that a huge
// stored size cannot wrap to a small position.
void DataChankReader::inChank() {
  Record record;
  std::uint64_t after = std::uint64_t(cursor_) + kDataChankRecordSize;
  if (recordAt(cursor_, record)) {
    // The subtree ends at least after this record and at most at the end.
    if (record.size >= kDataChankRecordSize) after = std::uint64_t(cursor_) + record.size;
    else report(264, "rk::res::DataChankReader::inChank");
  }
  // With end_ at 64, a record at 32 claiming 100 bytes would end at 132; 64 is stacked instead.
  // Entering at the end itself is not reported.
  if (after > end_) {
    if (cursor_ < end_) report(268, "rk::res::DataChankReader::inChank");
    after = end_;
  }
  stack_.push_back(static_cast<std::uint32_t>(after));
  nextChank();
}

void DataChankReader::outChank() {
  if (stack_.empty()) {
    report(277, "rk::res::DataChankReader::outChank");
    return;
  }
  cursor_ = stack_.back();
  stack_.pop_back();
}

std::string DataChankReader::getChankName() const {
  Record record;
  if (isEnd() || !recordAt(cursor_, record)) return std::string();
  return textAt(record.nameOffset);
}

const char* DataChankReader::getDataType() const {
  Record record;
  int kind = !isEnd() && recordAt(cursor_, record) ? record.kind : static_cast<int>(kDataChankInt);
  switch (kind) {
    case kDataChankFloat: return "float";
    case kDataChankBoolean: return "boolean";
    case kDataChankString: return "string";
    case kDataChankBuffer: return "buffer";
    default: return "int";
  }
}

DataChankReader::Value DataChankReader::getData() const {
  Value value;
  Record record;
  if (isEnd() || !recordAt(cursor_, record)) return value;
  switch (record.kind) {
    case kDataChankFloat:
      value.kind = kDataChankFloat;
      std::memcpy(&value.number, &record.value, sizeof value.number);
      break;
    case kDataChankBoolean:
      value.kind = kDataChankBoolean;
      // The low byte alone decides: 0x100 reads as false.
      value.boolean = (record.value & 0xFFu) != 0;
      break;
    case kDataChankString:
      value.kind = kDataChankString;
      value.text = textAt(record.value);
      break;
    case kDataChankBuffer:
      value.kind = kDataChankBuffer;
      value.children = record.value;
      break;
    // An unknown kind is read as an integer, in line with the "int" that getDataType gives for it.
    default:
      value.integer = static_cast<std::int32_t>(record.value);
      break;
  }
  return value;
}

}  // namespace rk::res
