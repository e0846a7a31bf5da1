// The load-thread side of the file manager: opens the current file, reads or
// inflates it, and hands it to the main thread one chunk at a time.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <thread>

#include "rk_file_manager_impl.h"
#include "host/fs.h"
#include "host/thread_name.h"
#include "kernel/rk_error_log.h"

namespace rk::fs {

namespace {

constexpr const char* kThreadEntry = "rk::fs::FileManager::loadThread";

// The entry names the file in transfer and what went wrong with it.
void report(int line, const std::string& name, const std::string& what) {
  reportFileFault(line, kThreadEntry, name, what);
}

void sleepFor(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Bytes from the current position to the end of the file.
std::uint64_t bytesLeft(std::FILE* file) {
  long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
  long end = std::ftell(file);
  std::fseek(file, here, SEEK_SET);
  return end > here ? static_cast<std::uint64_t>(end - here) : 0;
}

}  // namespace

std::string FileManager::Impl::currentName() {
  boost::lock_guard<boost::mutex> guard(fileLock());
  return record.name;
}

void FileManager::Impl::fail(int line, const std::string& what) {
  const std::string name = currentName();
  report(line, name, what);
  boost::lock_guard<boost::mutex> guard(fileLock());
  closeFile();
  output.reset();
  outputSize = 0;
  record.fault = fileFault(name, what);
  record.state = kTransferOpenFailed;
}

void FileManager::Impl::openFile() {
  std::string name, mode;
  bool compressed;
  {
    boost::lock_guard<boost::mutex> guard(fileLock());
    name = record.name;
    mode = record.mode;
    compressed = record.compressed;
    file = host::fs::open(name, mode.c_str());
  }
  if (!file) {
    // One more try a moment later, then the load has failed.
    sleepFor(10);
    boost::lock_guard<boost::mutex> guard(fileLock());
    errno = 0;
    file = host::fs::open(name, mode.c_str());
    if (!file) {
      // Memory running out is not a file that cannot be opened.
      if (errno == ENOMEM) throw std::bad_alloc();
      record.fault = fileFault(name, std::string("cannot be opened: ") + std::strerror(errno));
      record.state = kTransferOpenFailed;
      return;
    }
  }
  firstChunk = true;
  headerRead = false;
  headerBytes = 0;
  if (compressed) {
    std::uint8_t bytes[kContainerHeaderSize];
    boost::lock_guard<boost::mutex> guard(fileLock());
    headerBytes = std::fread(bytes, 1, sizeof bytes, file);
    headerRead = readContainerHeader(bytes, headerBytes, header);
  }
  boost::lock_guard<boost::mutex> guard(fileLock());
  record.state = kTransferRead;
}

bool FileManager::Impl::inflateWholeFile(std::uint64_t queuedSize) {
  // Sizes from the header are checked against the file before anything is allocated.
  const std::uint64_t left = bytesLeft(file);
  if (!headerRead || !isPlausibleContainer(header, left)) {
    fail(845, containerFault(header, headerBytes, headerBytes + left));
    return false;
  }
  std::uint8_t* target;
  std::uint64_t targetSize;
  {
    boost::lock_guard<boost::mutex> guard(fileLock());
    target = record.target;
    targetSize = record.target_size;
    record.in_place = false;
  }
  // Read over in full: no zero fill first.
  const std::size_t inputSize = header.compressedSize;
  std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[inputSize ? inputSize : 1]);
  const std::size_t got = std::fread(input.get(), 1, inputSize, file);
  if (got != inputSize) {
    fail(845, "truncated: header says " + std::to_string(inputSize) + " bytes of compressed data, " +
                  std::to_string(got) + " could be read");
    return false;
  }
  bool inflated = false, inPlace = false;
  std::string fault;
  if (target && targetSize == header.uncompressedSize && targetSize == queuedSize) {
    boost::lock_guard<boost::mutex> writing(target_lock);
    bool still;
    {
      boost::lock_guard<boost::mutex> guard(fileLock());
      still = record.target == target;  // not taken back by a reload meanwhile
    }
    if (still) {
      inflated = inflateStream(input.get(), inputSize, target, targetSize, &fault);
      inPlace = true;
    }
  }
  if (!inPlace) {
    // Every byte is written by the inflate: no zero fill first.
    output.reset(new std::uint8_t[header.uncompressedSize ? header.uncompressedSize : 1]);
    outputSize = header.uncompressedSize;
    inflated = inflateStream(input.get(), inputSize, output.get(), outputSize, &fault);
  }
  input.reset();
  // A stream that does not inflate to exactly the stated size is not delivered.
  if (!inflated) {
    fail(849, fault);
    return false;
  }
  if (inPlace) {
    output.reset();
    boost::lock_guard<boost::mutex> guard(fileLock());
    record.in_place = true;
  }
  if (header.uncompressedSize != queuedSize) {
    report(851, currentName(),
           "header now says " + std::to_string(header.uncompressedSize) + " bytes, " + std::to_string(queuedSize) +
               " when the load was queued");
  }
  return true;
}

void FileManager::Impl::readText(std::uint8_t* buffer, std::uint64_t chunk, bool last) {
  // The last chunk keeps its final byte for the terminating zero.
  const std::uint64_t limit = last && chunk ? chunk - 1 : chunk;
  std::uint64_t stored = 0;
  int c = 0;
  while (stored < limit && (c = std::getc(file)) != EOF) buffer[stored++] = static_cast<std::uint8_t>(c);
  if ((stored < limit || last) && stored < chunk) buffer[stored++] = 0;
  if (stored != chunk) {
    report(825, currentName(), "text ends after " + std::to_string(stored) + " of " + std::to_string(chunk) + " bytes");
    std::memset(buffer + stored, 0, chunk - stored);
  }
}

void FileManager::Impl::readChunk() {
  std::uint64_t total, copied;
  bool compressed;
  std::string mode;
  {
    boost::lock_guard<boost::mutex> guard(fileLock());
    total = record.total;
    copied = record.copied;
    compressed = record.compressed;
    mode = record.mode;
  }
  if (compressed && firstChunk) {
    firstChunk = false;
    if (!inflateWholeFile(total)) return;
    total = header.uncompressedSize;
    copied = 0;
  }
  // Bytes inflated in place do not pass through the buffer: the rest of them
  // is handed over as one chunk, in one pass of the main thread.
  bool inPlace;
  {
    boost::lock_guard<boost::mutex> guard(fileLock());
    inPlace = record.in_place;
  }
  const std::uint64_t limit = inPlace ? total : record.buffer.size();
  const std::uint64_t chunk = copied < total ? std::min<std::uint64_t>(total - copied, limit) : 0;
  // While the state is "read" the buffer belongs to this thread.
  std::uint8_t* buffer = record.buffer.data();
  if (compressed) {
    // Bytes inflated in place are already where they belong.
    if (chunk && !inPlace && output) std::memcpy(buffer, output.get() + copied, chunk);
  } else if (mode == "r") {
    readText(buffer, chunk, copied + chunk == total);
  } else {
    std::size_t got = chunk ? std::fread(buffer, 1, chunk, file) : 0;
    if (got != chunk) {
      report(831, currentName(), "file ends after " + std::to_string(got) + " of " + std::to_string(chunk) + " bytes");
      std::memset(buffer + got, 0, chunk - got);
    }
  }
  boost::lock_guard<boost::mutex> guard(fileLock());
  record.total = total;
  record.copied = copied;
  record.chunk = chunk;
  record.state = kTransferChunkReady;
}

void FileManager::Impl::failBy(std::exception_ptr failure) noexcept {
  // The entry names the file when there is memory for it.
  try {
    std::string what = "out of memory";
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
      what = "unknown failure";
    }
    report(853, currentName(), what);
  } catch (...) {
    debug::writeErrorLog(kFileManagerSource, 853, kThreadEntry);
  }
  boost::lock_guard<boost::mutex> guard(fileLock());
  closeFile();
  output.reset();
  outputSize = 0;
  record.failure = failure;
  record.state = kTransferOpenFailed;
}

int FileManager::loadStep() {
  checkGuardWord(721, kThreadEntry);
  try {
    step();
  } catch (...) {
    impl_->failBy(std::current_exception());
  }
  return transferState();
}

void FileManager::step() {
  Impl& m = *impl_;
  switch (transferState()) {
    case kTransferOpen:
      m.openFile();
      break;
    case kTransferRead:
      if (!isStop()) m.readChunk();
      break;
    case kTransferChunkReady:
      if (isStop()) {
        boost::lock_guard<boost::mutex> guard(fileLock());
        m.record.state = kTransferAbandoned;
        m.closeFile();
      }
      break;
    case kTransferDelivered: {
      boost::lock_guard<boost::mutex> guard(fileLock());
      m.closeFile();
      m.output.reset();
      m.outputSize = 0;
      m.record.state = kTransferIdle;
      break;
    }
    default:
      break;
  }
}

void FileManager::loadThread() {
  host::threads::nameThisThread("rk-file-load");
  // Each step's failures are the load's (loadStep); one of the wait between
  // them (a lock the system refuses) fails the load in hand as well, and the
  // main thread reports it as any failed load: nothing leaves the thread.
  try {
    loadLoop();
  } catch (...) {
    impl_->failBy(std::current_exception());
  }
}

void FileManager::loadLoop() {
  for (;;) {
    int state = loadStep();
    if (state == kTransferOpenFailed || state == kTransferAbandoned) return;
    boost::unique_lock<boost::mutex> lock(fileLock());
    if (!impl_->run) {
      if (impl_->record.state == kTransferChunkReady) impl_->record.state = kTransferAbandoned;
      return;
    }
    if (state == kTransferRead) continue;  // the next chunk at once
    // Until the main thread moves the state on or stops the manager; the
    // poll intervals remain as the longest waits.
    transferChanged().wait_for(lock, std::chrono::milliseconds(state == kTransferChunkReady ? 1 : 16),
                               [this, state] { return impl_->record.state != state || !impl_->run; });
  }
}

}  // namespace rk::fs
