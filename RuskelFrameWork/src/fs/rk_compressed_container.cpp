/*
 * Packs and unpacks a zlib stream behind a small header of four little-endian words: inflated
 * size, compressed size and two zeros. Reading goes in stages: the header is parsed, its sizes are
 * checked against the bytes present and against deflate's best ratio, and only then is room made
 * and the stream inflated. The inflated length must equal the stated one exactly. Bad data comes
 * back as false or a fault text, while running out of memory during inflation is thrown.
 */
#include "fs/rk_compressed_container.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace rk::fs {

namespace {

std::uint32_t readU32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before the shift, since a byte of 128 or more shifted by 24
  // would overflow a signed int.
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void writeU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Deflate's best ratio is 1032:1; the slack covers the stream's own framing.
constexpr std::uint64_t kMaxInflateRatio = 1032;
constexpr std::uint64_t kRatioSlack = 1032;

}  // namespace

// On false the header is left as it was, so its fields must not be used.
bool readContainerHeader(const void* bytes, std::size_t available, ContainerHeader& header) {
  if (!bytes || available < kContainerHeaderSize) return false;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  header.uncompressedSize = readU32(p);
  header.compressedSize = readU32(p + 4);
  header.unusedWordsZero = readU32(p + 8) == 0 && readU32(p + 12) == 0;
  return true;
}

bool isPlausibleContainer(const ContainerHeader& header, std::uint64_t bytesAfterHeader) {
  if (header.compressedSize > bytesAfterHeader) return false;
  // Ten compressed bytes may claim at most 10 * 1032 + 1032 = 11352. The 64-bit product cannot
  // wrap.
  return header.uncompressedSize <= std::uint64_t(header.compressedSize) * kMaxInflateRatio + kRatioSlack;
}

// Returns an empty string when the sizes are acceptable. The two length checks come first because
// the header's fields mean nothing until it has been read in full.
std::string containerFault(const ContainerHeader& header, std::size_t headerBytes, std::uint64_t fileSize) {
  using std::to_string;
  if (fileSize < kContainerHeaderSize)
    return "truncated: " + to_string(fileSize) + " bytes, less than the 16-byte container header";
  if (headerBytes < kContainerHeaderSize) return "the 16-byte container header cannot be read";
  const std::uint64_t after = fileSize - kContainerHeaderSize;
  // Non-zero spare words alone are no fault; they only choose the message once the sizes have
  // failed.
  if (isPlausibleContainer(header, after)) return std::string();
  // No magic number: words that are always zero are the nearest thing to one.
  if (!header.unusedWordsZero) return "unknown format: not a compressed container (bytes 8 to 15 are not zero)";
  if (header.compressedSize > after)
    return "truncated: header says " + to_string(header.compressedSize) + " bytes of compressed data, file has " +
           to_string(after) + " after the header";
  return "bad header: " + to_string(header.uncompressedSize) + " bytes cannot inflate from " +
         to_string(header.compressedSize) + " compressed bytes";
}

int compressContainer(const void* data, std::size_t size, std::vector<std::uint8_t>& out) {
  out.clear();
  // Both sizes are stored in 32 bits, so larger input is refused, as is a null pointer with a
  // non-zero size.
  if (size > std::numeric_limits<std::uint32_t>::max() || (!data && size)) return Z_BUF_ERROR;
  // Goes in as the room available, the worst case for this input, and comes back from compress()
  // as the bytes really written.
  uLongf length = compressBound(static_cast<uLong>(size));
  out.resize(kContainerHeaderSize + length);
  // Gives zlib a valid pointer when the input is empty and data is null.
  static const Bytef kNothing = 0;
  int result = compress(out.data() + kContainerHeaderSize, &length,
                        data ? static_cast<const Bytef*>(data) : &kNothing, static_cast<uLong>(size));
  if (result != Z_OK) {
    out.clear();
    return result;
  }
  out.resize(kContainerHeaderSize + length);
  writeU32(out.data(), static_cast<std::uint32_t>(size));
  writeU32(out.data() + 4, static_cast<std::uint32_t>(length));
  writeU32(out.data() + 8, 0);
  writeU32(out.data() + 12, 0);
  return Z_OK;
}

// Inflates the whole stream in one call into a buffer of exactly outSize bytes. On false the
// buffer may already be partly written, and fault, if given, holds the reason.
bool inflateStream(const void* stream, std::size_t streamSize, std::uint8_t* out, std::size_t outSize,
                   std::string* fault) {
  auto fail = [fault](std::string why) {
    if (fault) *fault = std::move(why);
    return false;
  };
  if (!stream) return fail("no compressed data");
  // zlib counts its input and output room in uInt, so larger sizes would be cut short by the casts
  // below.
  if (streamSize > std::numeric_limits<uInt>::max() || outSize > std::numeric_limits<uInt>::max())
    return fail("too large to inflate");
  z_stream z{};
  const int started = inflateInit(&z);
  // Thrown rather than reported, so a shortage of memory is not mistaken for a damaged file.
  if (started == Z_MEM_ERROR) throw std::bad_alloc();
  if (started != Z_OK) return fail("zlib cannot inflate: " + std::string(z.msg ? z.msg : zError(started)));
  // An empty result still gets one byte of room: a stream that fills it
  // inflates to more than nothing.
  std::uint8_t spare = 0;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(stream));
  z.avail_in = static_cast<uInt>(streamSize);
  z.next_out = outSize ? out : &spare;
  z.avail_out = outSize ? static_cast<uInt>(outSize) : 1;
  const int result = inflate(&z, Z_FINISH);
  // The counters and message are taken before inflateEnd() releases the stream's state.
  const std::uint64_t produced = z.total_out;
  const bool inputLeft = z.avail_in > 0;
  const std::string message = z.msg ? z.msg : "";
  inflateEnd(&z);

  const std::string stated = std::to_string(outSize);
  switch (result) {
    case Z_STREAM_END:
      if (produced == outSize) return true;
      // Reached only when outSize is 0 and the spare byte was filled, since otherwise the output
      // room caps the count.
      if (produced > outSize) return fail("inflates to more than the " + stated + " bytes the header says");
      return fail("inflates to " + std::to_string(produced) + " bytes, header says " + stated);
    case Z_MEM_ERROR:
      throw std::bad_alloc();
    case Z_NEED_DICT:
      return fail("bad compressed data: needs a preset dictionary");
    case Z_DATA_ERROR:
      return fail("bad compressed data: " + (message.empty() ? std::string("corrupt stream") : message));
    case Z_OK:
    case Z_BUF_ERROR:
      // No way on: either the input ran out before the stream's end, or the
      // room did with input left (which then holds more than the header says).
      if (!inputLeft) return fail("bad compressed data: the stream stops before its end");
      return fail("inflates to more than the " + stated + " bytes the header says");
    default:
      return fail("bad compressed data");
  }
}

// Content is empty after every false return, never partly filled.
bool inflateContainer(const void* bytes, std::size_t size, std::vector<std::uint8_t>& content) {
  content.clear();
  ContainerHeader header;
  if (!readContainerHeader(bytes, size, header)) return false;
  if (!isPlausibleContainer(header, size - kContainerHeaderSize)) return false;
  // The plausibility check bounds this allocation: a 20-byte container has 4 bytes of stream and
  // can ask for at most 5160.
  content.resize(header.uncompressedSize);
  const auto* stream = static_cast<const std::uint8_t*>(bytes) + kContainerHeaderSize;
  if (!inflateStream(stream, header.compressedSize, content.data(), content.size())) {
    content.clear();
    return false;
  }
  return true;
}

}  // namespace rk::fs
