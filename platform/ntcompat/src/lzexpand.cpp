// LZ32: files compressed in the SZDD format, expanded by libmspack's decompressor (well kept
// and fuzzed upstream) over the stand-in's own file calls, so an expanded file meets the
// machine's drives, names and sharing rules as any other file does.
#include <lzexpand.h>
#include <mspack.h>
#include <ntcompat.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ntcompat {

namespace {

constexpr BYTE kSignature[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr size_t kPrefixSize = 4;     // "SZDD": what claims the format
constexpr size_t kHeaderSize = 14;    // signature, mode, missing character, length
constexpr BYTE kModeLz = 'A';
constexpr DWORD kReadBlock = 64 * 1024;
constexpr DWORD kWriteBlock = 256 * 1024;
constexpr ULONGLONG kMaxResult = 0x7FFFFFFF;  // what LZCopy's LONG can report

// LZ32's handles are 1 more than a multiple of four, so no KERNEL32 handle (a multiple of
// four) is ever taken for one, and a file handle from OpenFile may be passed instead.
constexpr INT kFirstLzHandle = 0x401;
constexpr INT kLzHandleStep = 4;

struct LzFile {
  std::mutex mutex;  // one copy at a time
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool staged = false;  // an OF_CREATE target that no copy has tried yet
  std::string target;   // the name a staged target gets
};

struct LzTable {
  std::mutex mutex;
  std::vector<std::shared_ptr<LzFile>> slots;
};

LzTable &Table() {
  static auto *table = new LzTable;  // outlives static destructors that might still close
  return *table;
}

bool SlotOf(INT value, size_t &slot) {
  if (value < kFirstLzHandle || (value - kFirstLzHandle) % kLzHandleStep != 0) return false;
  slot = static_cast<size_t>((value - kFirstLzHandle) / kLzHandleStep);
  return true;
}

INT Insert(std::shared_ptr<LzFile> file) {
  LzTable &table = Table();
  std::lock_guard lock(table.mutex);
  size_t slot = 0;
  while (slot < table.slots.size() && table.slots[slot]) ++slot;
  if (slot == table.slots.size()) {
    if (slot >= static_cast<size_t>((0x7FFFFFFF - kFirstLzHandle) / kLzHandleStep)) {
      return LZERROR_GLOBALLOC;
    }
    table.slots.push_back(nullptr);
  }
  table.slots[slot] = std::move(file);
  return kFirstLzHandle + static_cast<INT>(slot) * kLzHandleStep;
}

std::shared_ptr<LzFile> Find(INT value, bool remove) {
  size_t slot;
  if (!SlotOf(value, slot)) return nullptr;
  LzTable &table = Table();
  std::lock_guard lock(table.mutex);
  if (slot >= table.slots.size()) return nullptr;
  return remove ? std::move(table.slots[slot]) : table.slots[slot];
}

HANDLE AsFileHandle(INT value) { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(value)); }

// What the copy reads and writes: one of LZ32's files, or a caller's file handle.
struct CopyEnd {
  std::shared_ptr<LzFile> file;
  HANDLE handle;
};

CopyEnd Resolve(INT value) {
  if (auto file = Find(value, false)) return {file, INVALID_HANDLE_VALUE};
  if (value <= 0) return {nullptr, INVALID_HANDLE_VALUE};
  return {nullptr, AsFileHandle(value)};
}

// libmspack reads and writes through a table of callbacks on opaque files; these are the
// two ends of one copy, handed to it as its "file names".
class Stream {
 public:
  virtual ~Stream() = default;
  virtual int Read(void *, int) { return -1; }
  virtual int Write(const void *, int) { return -1; }
  virtual int Seek(off_t, int) { return -1; }
  virtual off_t Tell() { return -1; }
};

// The source, read in large blocks from where the copy found it; positions count from there.
class Source : public Stream {
 public:
  explicit Source(HANDLE handle) : handle_(handle), block_(kReadBlock) {}

  // Reads up to `size` bytes; false on a read failure (the last error says which).
  bool ReadSome(BYTE *out, size_t size, size_t &got) {
    got = 0;
    while (got < size) {
      if (next_ == end_ && !Fill()) return false;
      if (next_ == end_) break;  // the end of the file
      size_t take = std::min(size - got, end_ - next_);
      std::memcpy(out + got, block_.data() + next_, take);
      next_ += take;
      got += take;
    }
    return true;
  }

  int Read(void *buffer, int bytes) override {
    size_t got;
    if (bytes < 0 || !ReadSome(static_cast<BYTE *>(buffer), static_cast<size_t>(bytes), got)) {
      return -1;
    }
    return static_cast<int>(got);
  }

  // Only within what was read so far: the decompressor seeks back to its data's start,
  // which lies in the first block.
  int Seek(off_t offset, int mode) override {
    off_t target = mode == MSPACK_SYS_SEEK_START ? offset
                   : mode == MSPACK_SYS_SEEK_CUR ? Tell() + offset
                                                 : -1;
    if (target < blockStart_ || target > blockStart_ + static_cast<off_t>(end_)) return -1;
    next_ = static_cast<size_t>(target - blockStart_);
    return 0;
  }

  off_t Tell() override { return blockStart_ + static_cast<off_t>(next_); }

  DWORD error() const { return error_; }

 private:
  bool Fill() {
    DWORD got = 0;
    if (!ReadFile(handle_, block_.data(), kReadBlock, &got, nullptr)) {
      error_ = GetLastError();
      return false;
    }
    blockStart_ += static_cast<off_t>(end_);
    next_ = 0;
    end_ = got;
    return true;
  }

  HANDLE handle_;
  std::vector<BYTE> block_;
  off_t blockStart_ = 0;
  size_t next_ = 0;
  size_t end_ = 0;
  DWORD error_ = ERROR_SUCCESS;
};

// The target, written in large blocks. It takes at most `limit` bytes: a write past that
// takes what fits, marks the sink full and stops the writer. libmspack's SZDD expansion hands
// over its output a byte at a time (each literal, each byte of a match), so a byte that fits
// costs a store and no more.
class Sink final : public Stream {
 public:
  Sink(HANDLE handle, ULONGLONG limit)
      : handle_(handle), limit_(limit), block_(std::make_unique_for_overwrite<BYTE[]>(kWriteBlock)) {}

  // The write callback's own path, inlined into it: the byte that fits, else the rest.
  [[gnu::always_inline]] int Put(const void *buffer, int bytes) {
    if (bytes == 1 && fill_ < kWriteBlock && written_ < limit_) {
      block_[fill_++] = *static_cast<const BYTE *>(buffer);
      ++written_;
      return 1;
    }
    return Write(buffer, bytes);
  }

  [[gnu::noinline]] int Write(const void *buffer, int bytes) override {
    if (bytes < 0) return -1;
    size_t size = static_cast<size_t>(std::min<ULONGLONG>(static_cast<ULONGLONG>(bytes), limit_ - written_));
    const auto *data = static_cast<const BYTE *>(buffer);
    if (fill_ + size > kWriteBlock && !Flush()) return -1;
    if (size >= kWriteBlock) {
      if (!WriteAll(data, size)) return -1;
    } else {
      std::memcpy(block_.get() + fill_, data, size);
      fill_ += size;
    }
    written_ += size;
    if (size < static_cast<size_t>(bytes)) {
      full_ = true;
      return -1;
    }
    return bytes;
  }

  bool Flush() {
    bool done = fill_ == 0 || WriteAll(block_.get(), fill_);
    fill_ = 0;
    return done;
  }

  ULONGLONG written() const { return written_; }
  bool full() const { return full_; }
  DWORD error() const { return error_; }

 private:
  bool WriteAll(const BYTE *data, size_t size) {
    while (size > 0) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 0x40000000));
      DWORD done = 0;
      if (!WriteFile(handle_, data, chunk, &done, nullptr) || done == 0) {
        error_ = done == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError();
        return false;
      }
      data += done;
      size -= done;
    }
    return true;
  }

  HANDLE handle_;
  ULONGLONG limit_;
  std::unique_ptr<BYTE[]> block_;
  size_t fill_ = 0;
  ULONGLONG written_ = 0;
  bool full_ = false;
  DWORD error_ = ERROR_SUCCESS;
};

Stream *StreamOf(mspack_file *file) { return reinterpret_cast<Stream *>(file); }

void IgnoreMessage(mspack_file *, const char *, ...) {}  // LZ32 never prints

mspack_system MakeSystem() {
  mspack_system system{};
  system.open = [](mspack_system *, const char *name, int) {
    return reinterpret_cast<mspack_file *>(const_cast<char *>(name));
  };
  system.close = [](mspack_file *) {};  // the copy owns both ends
  system.read = [](mspack_file *file, void *buffer, int bytes) {
    return StreamOf(file)->Read(buffer, bytes);
  };
  // libmspack writes only to the file it extracts to, which is always the copy's sink.
  system.write = [](mspack_file *file, void *buffer, int bytes) {
    return static_cast<Sink *>(StreamOf(file))->Put(buffer, bytes);
  };
  system.seek = [](mspack_file *file, off_t offset, int mode) {
    return StreamOf(file)->Seek(offset, mode);
  };
  system.tell = [](mspack_file *file) { return StreamOf(file)->Tell(); };
  system.message = IgnoreMessage;
  system.alloc = [](mspack_system *, size_t bytes) { return std::malloc(bytes); };
  system.free = [](void *pointer) { std::free(pointer); };
  system.copy = [](void *from, void *to, size_t bytes) { std::memmove(to, from, bytes); };
  return system;
}

LONG ReadError(DWORD error) {
  return error == ERROR_INVALID_HANDLE || error == ERROR_ACCESS_DENIED ? LZERROR_BADINHANDLE
                                                                       : LZERROR_READ;
}

LONG WriteError(DWORD error) {
  return error == ERROR_INVALID_HANDLE || error == ERROR_ACCESS_DENIED ? LZERROR_BADOUTHANDLE
                                                                       : LZERROR_WRITE;
}

// What the first bytes of a source say about it.
struct Header {
  bool compressed = false;
  ULONGLONG length = 0;
};

// Decides from the first bytes whether the source is an SZDD file and whether it is a sound
// one. A file that begins with "SZDD" claims the format, so a damaged signature after it is
// damage, not a plain file that happens to start so.
LONG ReadHeader(const BYTE *bytes, size_t size, Header &header) {
  header = {};
  if (size < kPrefixSize || std::memcmp(bytes, kSignature, kPrefixSize) != 0) return 0;
  if (size < kHeaderSize) return LZERROR_READ;
  if (std::memcmp(bytes, kSignature, sizeof kSignature) != 0) return LZERROR_BADVALUE;
  if (bytes[8] != kModeLz) return LZERROR_UNKNOWNALG;
  header.compressed = true;
  header.length = static_cast<ULONGLONG>(bytes[10]) | static_cast<ULONGLONG>(bytes[11]) << 8 |
                  static_cast<ULONGLONG>(bytes[12]) << 16 | static_cast<ULONGLONG>(bytes[13]) << 24;
  return header.length > kMaxResult ? LZERROR_BADVALUE : 0;
}

LONG CopyPlain(Source &source, Sink &sink, const BYTE *head, size_t headSize) {
  if (sink.Write(head, static_cast<int>(headSize)) < 0) return WriteError(sink.error());
  std::vector<BYTE> chunk(kReadBlock);
  for (;;) {
    size_t got;
    if (!source.ReadSome(chunk.data(), chunk.size(), got)) return ReadError(source.error());
    if (got == 0) break;
    if (sink.Write(chunk.data(), static_cast<int>(got)) < 0) {
      return sink.full() ? LZERROR_BADVALUE : WriteError(sink.error());
    }
  }
  return 0;
}

LONG Expand(Source &source, Sink &sink, ULONGLONG length) {
  if (source.Seek(0, MSPACK_SYS_SEEK_START) != 0) return LZERROR_READ;
  mspack_system system = MakeSystem();
  msszdd_decompressor *decompressor = mspack_create_szdd_decompressor(&system);
  if (decompressor == nullptr) return LZERROR_GLOBALLOC;
  LONG result = 0;
  msszddd_header *header =
      decompressor->open(decompressor, reinterpret_cast<const char *>(static_cast<Stream *>(&source)));
  int status = header == nullptr
                   ? decompressor->last_error(decompressor)
                   : decompressor->extract(decompressor, header,
                                           reinterpret_cast<const char *>(static_cast<Stream *>(&sink)));
  if (header != nullptr) decompressor->close(decompressor, header);
  mspack_destroy_szdd_decompressor(decompressor);
  switch (status) {
    case MSPACK_ERR_OK:
      // libmspack stops where the data ends; data that ends before the length is a cut file.
      if (sink.written() != length) result = LZERROR_READ;
      break;
    case MSPACK_ERR_WRITE:
      // The header's length is what the file holds: what follows it is not expanded (after
      // an empty file, mscompress writes a stray byte).
      if (!sink.full()) result = WriteError(sink.error());
      break;
    case MSPACK_ERR_NOMEMORY:
      result = LZERROR_GLOBALLOC;
      break;
    case MSPACK_ERR_READ:
    case MSPACK_ERR_SEEK:
      result = ReadError(source.error());
      break;
    default:
      result = LZERROR_BADVALUE;
  }
  return result;
}

// The copy between two open ends, without naming a staged target.
LONG CopyBetween(HANDLE from, HANDLE to) {
  Source source(from);
  BYTE head[kHeaderSize];
  size_t got;
  if (!source.ReadSome(head, sizeof head, got)) return ReadError(source.error());
  Header header;
  if (LONG damage = ReadHeader(head, got, header); damage < 0) return damage;
  Sink sink(to, header.compressed ? header.length : kMaxResult);
  LONG result = header.compressed ? Expand(source, sink, header.length)
                                  : CopyPlain(source, sink, head, got);
  if (result == 0 && !sink.Flush()) result = WriteError(sink.error());
  return result == 0 ? static_cast<LONG>(sink.written()) : result;
}

// A staged target's first copy decides: success names it, failure drops it unnamed. Either
// way its handle is spent.
LONG Finish(LzFile &target, LONG result) {
  if (!target.staged) return result;
  target.staged = false;
  HANDLE handle = target.handle;
  target.handle = INVALID_HANDLE_VALUE;
  if (result < 0) {
    CloseHandle(handle);
    return result;
  }
  return NtcompatCommitStagedFile(handle, target.target.c_str(), nullptr, FALSE) ? result
                                                                                 : LZERROR_WRITE;
}

}  // namespace

}  // namespace ntcompat

using namespace ntcompat;

extern "C" NTCOMPAT_DLLEXPORT INT WINAPI LZStart(void) { return 1; }

extern "C" NTCOMPAT_DLLEXPORT void WINAPI LZDone(void) {}

extern "C" NTCOMPAT_DLLEXPORT INT WINAPI LZOpenFileA(LPSTR lpFileName, LPOFSTRUCT lpReOpenBuf,
                                                     WORD wStyle) {
  // Styles that open nothing give OpenFile's answer.
  if (wStyle & (OF_PARSE | OF_EXIST | OF_DELETE)) {
    return OpenFile(lpFileName, lpReOpenBuf, wStyle);
  }
  auto file = std::make_shared<LzFile>();
  if (wStyle & OF_CREATE) {
    // The name is the one OpenFile would create; the file gets it when a copy succeeds.
    if (OpenFile(lpFileName, lpReOpenBuf, OF_PARSE) == HFILE_ERROR) return LZERROR_BADINHANDLE;
    file->target = lpReOpenBuf->szPathName;
    file->handle = NtcompatCreateStagedFile(file->target.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (file->handle == INVALID_HANDLE_VALUE) {
      lpReOpenBuf->nErrCode = static_cast<WORD>(GetLastError());
      return LZERROR_BADINHANDLE;
    }
    file->staged = true;
  } else {
    HFILE opened = OpenFile(lpFileName, lpReOpenBuf, wStyle);
    if (opened == HFILE_ERROR) return LZERROR_BADINHANDLE;
    file->handle = AsFileHandle(opened);
  }
  HANDLE handle = file->handle;
  INT value = Insert(std::move(file));
  if (value < 0) CloseHandle(handle);  // an unnamed target vanishes with its handle
  return value;
}

extern "C" NTCOMPAT_DLLEXPORT LONG WINAPI LZCopy(INT hfSource, INT hfDest) {
  CopyEnd source = Resolve(hfSource);
  CopyEnd target = Resolve(hfDest);
  if (source.file && source.file == target.file) return LZERROR_BADOUTHANDLE;
  std::unique_lock<std::mutex> sourceLock, targetLock;
  if (source.file) sourceLock = std::unique_lock(source.file->mutex, std::defer_lock);
  if (target.file) targetLock = std::unique_lock(target.file->mutex, std::defer_lock);
  if (source.file && target.file) {
    std::lock(sourceLock, targetLock);
  } else if (source.file) {
    sourceLock.lock();
  } else if (target.file) {
    targetLock.lock();
  }
  if (source.file) source.handle = source.file->handle;
  if (target.file) target.handle = target.file->handle;

  LONG result = source.handle == INVALID_HANDLE_VALUE   ? LZERROR_BADINHANDLE
                : target.handle == INVALID_HANDLE_VALUE ? LZERROR_BADOUTHANDLE
                                                        : CopyBetween(source.handle, target.handle);
  return target.file ? Finish(*target.file, result) : result;
}

extern "C" NTCOMPAT_DLLEXPORT void WINAPI LZClose(INT hFile) {
  auto file = Find(hFile, true);
  if (!file) {
    if (hFile > 0) CloseHandle(AsFileHandle(hFile));
    return;
  }
  std::lock_guard lock(file->mutex);
  if (file->staged) {
    Finish(*file, 0);  // created and closed: the empty file OF_CREATE makes
  } else if (file->handle != INVALID_HANDLE_VALUE) {
    CloseHandle(file->handle);
  }
  file->handle = INVALID_HANDLE_VALUE;
}
