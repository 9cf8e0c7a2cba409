// The copy engine. The cost that matters is per file (2,000 small files are a typical
// server), so the copy is a pipeline: one reader takes the sources in list order, one at a
// time (an optical drive must never seek between files), while a small pool writes the
// targets of the files read before. A target is written whole before it gets its name (a
// staged file of the platform, stfhost.h) and named on the program's thread, in list order,
// when its turn comes, so that what the user sees, answers and cancels happens as with one
// file at a time, and no half copy is ever left under a name, also when the process is killed.
// A list too short for the pipeline to pay for its threads is copied on the program's thread.
// A source on a fixed drive is not read by the reader: the writer has the platform copy it
// into the target within its kernel where it can, so its bytes are not copied twice.
#include "copy.h"

#include <setupstf.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "stfhost.h"
#include "stfinternal.h"

namespace stf {

namespace {

// Every file counts for a little besides its bytes, so a list of empty files moves too.
constexpr std::uint64_t kFileWeight = 4096;
// Reading runs ahead of the naming by at most so many files and so many bytes. Several
// batches ahead, so that no stage waits for another to finish one: with two processors for
// three threads, a shorter reach left a processor idle at every hand-over.
constexpr size_t kAhead = 128;
constexpr std::uint64_t kBufferedBytes = 64u << 20;
// A larger file is written by the reader itself, in pieces, before it reads the next: its
// copy is bound by bandwidth, not by the cost per file that overlapping hides.
constexpr std::uint64_t kLargeFile = 8u << 20;
constexpr DWORD kPiece = 1u << 20;
constexpr unsigned kMostWriters = 3;
// Threads hand files on in batches: one that ran out of work sleeps until a few files wait
// for it, or none will come soon, or a moment has passed. A copy of small files otherwise
// pays a sleep and a wake-up per file at each stage, most of its time on two processors.
constexpr size_t kBatch = 16;
constexpr std::chrono::milliseconds kBatchWait{1};
// Read at once when the INF gives no size; a larger file grows its buffer as it is read.
constexpr DWORD kFirstRead = 64u << 10;

struct Found {
  bool exists = false;
  bool folder = false;
  std::uint64_t size = 0;
  FILETIME written{};
};

Found Look(const std::string &path) {
  Found found;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(path.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return found;
  FindClose(search);
  found.exists = true;
  found.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  found.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  found.written = data.ftLastWriteTime;
  return found;
}

std::uint64_t Time(const FILETIME &time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::string FolderOf(const std::string &path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The drive letter of a full path, upper case; 0 when it has none.
char DriveOf(const std::string &path) {
  auto upper = [](char letter) {
    return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  };
  // A path that starts with its drive and root says it without a call (the list names
  // every source and target so).
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/') &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return upper(path[0]);
  }
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH || full[1] != ':') return 0;
  return upper(full[0]);
}

// Whether the sources on the drive of `path` are read by the reader, in list order: those of
// removable media and CD-ROMs, whose heads must not wander between files, and any whose
// drive is not known. `types` remembers each drive's.
bool ReadInOrder(const std::string &path, std::map<char, UINT> &types) {
  char drive = DriveOf(path);
  if (drive == 0) return true;
  auto known = types.find(drive);
  if (known == types.end()) {
    const char root[] = {drive, ':', '\\', '\0'};
    known = types.emplace(drive, GetDriveTypeA(root)).first;
  }
  return known->second != DRIVE_FIXED && known->second != DRIVE_REMOTE &&
         known->second != DRIVE_RAMDISK;
}

// Whether the destination is to be written, from its OVERWRITE option.
bool Wanted(const CopyItem &item, const Found &source) {
  if (item.overwrite == inf::Overwrite::Always) return true;
  Found target = Look(item.destination);
  if (!target.exists) return true;
  if (item.overwrite == inf::Overwrite::Never) return false;
  return Time(target.written) < Time(source.written);
}

// The processors the process may run on (a taskset or a container's share), not the
// machine's: threads beyond them only take turns.
unsigned ProcessorsToUse() {
  DWORD_PTR mine = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &mine, &system) || mine == 0) return 1;
  unsigned count = 0;
  for (; mine != 0; mine &= mine - 1) ++count;
  return count;
}

// How many threads write targets: one on one processor, or where a drive of removable media
// is written (its head should not wander between files either); two where at most four
// processors serve (the writers carry most of the work: they copy the sources of fixed
// drives whole, while the reader only opens those); else one per processor beyond two, at
// most kMostWriters: on the development VM (ext4, 15 processors) two or three writers keep
// up with one reader, and more only contend for the target folder.
unsigned WritersFor(const std::map<char, std::uint64_t> &drives) {
  unsigned processors = ProcessorsToUse();
  unsigned writers = processors <= 1   ? 1
                     : processors <= 4 ? 2
                                       : std::min(kMostWriters, processors - 2);
  for (const auto &entry : drives) {
    const char root[] = {entry.first, ':', '\\', '\0'};
    UINT type = GetDriveTypeA(root);
    if (type == DRIVE_REMOVABLE || type == DRIVE_CDROM) writers = 1;
  }
  return writers;
}

// One file on its way: read by the reader, written by a writer, named by the program.
struct Job {
  size_t index = 0;
  std::unique_ptr<char[]> data;  // the whole source, for a file read ahead
  DWORD length = 0;
  HANDLE source = INVALID_HANDLE_VALUE;  // held, with its sharing, until the target is written
  HANDLE staged = INVALID_HANDLE_VALUE;
  bool rest = false;  // the source is written from its position on, not from `data`
  FILETIME lastWrite{};
  DWORD attributes = 0;
  DWORD error = ERROR_SUCCESS;  // the first failure, reading or writing
  std::string reason;           // set with a failure the error does not tell
  bool done = false;            // staged, or failed
};

// The copy's threads hold their mutex for a few instructions at a time: spinning briefly for
// it costs less than sleeping and being woken.
std::unique_lock<std::mutex> Acquire(std::mutex &mutex) {
  for (int spin = 0; spin < 64; ++spin) {
    if (mutex.try_lock()) return std::unique_lock(mutex, std::adopt_lock);
  }
  return std::unique_lock(mutex);
}

class Pipeline {
 public:
  Pipeline(const std::vector<CopyItem> &items, const std::vector<bool> &wanted,
           const std::vector<bool> &readFirst, unsigned writers)
      : items_(items), wanted_(wanted), readFirst_(readFirst), writers_(writers),
        yieldToProgram_(writers + 2 > ProcessorsToUse()) {}
  ~Pipeline() { Stop(); }

  // Starts reading at item `from`. Without writers nothing starts: each file is read and
  // written when its turn comes, on the thread that awaits it.
  void Start(size_t from) {
    Stop();
    if (writers_ == 0) return;
    stopping_ = false;
    readerIdle_ = readerWaits_ = false;
    reader_ = std::thread([this, from] { Read(from); });
    for (unsigned i = 0; i < writers_; ++i) pool_.emplace_back([this] { Write(); });
  }

  // Waits for item `index`'s target to be staged or to fail, and takes it over. A thread that
  // has to sleep for it sleeps until a batch of targets from it on is done, or a moment has
  // passed, so that it then takes them without sleeping again.
  std::unique_ptr<Job> Await(size_t index) {
    if (writers_ == 0) return CopyHere(index);
    std::unique_lock lock = Acquire(mutex_);
    if (!Done(index)) {
      awaited_ = index;
      programWaits_ = true;
      while (!Done(index)) {
        doneChanged_.wait_for(lock, kBatchWait, [&] { return BatchDone(index); });
      }
      programWaits_ = false;
    }
    auto it = jobs_.find(index);
    std::unique_ptr<Job> job = std::move(it->second);
    jobs_.erase(it);
    bool room = readerWaits_ && RoomForBatch();
    lock.unlock();
    if (room) room_.notify_one();
    return job;
  }

  // Ends the threads and drops every target not named yet.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    room_.notify_all();
    if (reader_.joinable()) reader_.join();
    for (auto &t : pool_) t.join();
    pool_.clear();
    for (auto &[index, job] : jobs_) Release(*job);
    jobs_.clear();
    queue_.clear();
    bytes_ = 0;
    folders_.clear();
  }

  static void Release(Job &job) {
    if (job.staged != INVALID_HANDLE_VALUE) host::DiscardStagedFile(job.staged);
    if (job.source != INVALID_HANDLE_VALUE) CloseHandle(job.source);
    job.staged = job.source = INVALID_HANDLE_VALUE;
  }

 private:
  std::unique_ptr<Job> CopyHere(size_t index) {
    auto job = std::make_unique<Job>();
    job->index = index;
    if (ReadSource(*job)) WriteTarget(*job, job->rest);
    job->data.reset();
    job->done = true;
    if (job->error != ERROR_SUCCESS) Release(*job);
    return job;
  }

  // All of these are called with the mutex.
  bool HasRoom() const {
    return jobs_.size() < kAhead && (bytes_ < kBufferedBytes || jobs_.empty());
  }
  bool RoomForBatch() const {
    return jobs_.size() + kBatch <= kAhead &&
           (bytes_ < kBufferedBytes || jobs_.empty());
  }
  bool Done(size_t index) const {
    auto it = jobs_.find(index);
    return it != jobs_.end() && it->second->done;
  }
  // The file and the next ones to a batch are done, or all there will be for now.
  bool BatchDone(size_t index) const {
    auto it = jobs_.find(index);
    if (it == jobs_.end()) return false;
    size_t count = 0;
    for (; it != jobs_.end() && count < kBatch; ++it, ++count) {
      if (!it->second->done) return false;
    }
    return count == kBatch || readerIdle_;
  }
  bool ProgramReady() const { return programWaits_ && BatchDone(awaited_); }
  // No batch is coming for a while: writers take what there is, the program what is done.
  void ReaderIdle() {
    readerIdle_ = true;
    if (!queue_.empty()) queued_.notify_all();
    if (ProgramReady()) doneChanged_.notify_one();
  }

  // Where the threads outnumber the processors, the reader and the writers run below the
  // program's thread: it names every file, and alone needs most of a processor, where a
  // fair share among four threads on two processors gave it half of one and left the copy
  // waiting for its names (0.91 times cp's time on two processors, against 1.05).
  void YieldToProgram() const {
    if (yieldToProgram_) SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  }

  void Read(size_t from) {
    YieldToProgram();
    for (size_t i = from; i < items_.size(); ++i) {
      if (!wanted_[i]) continue;
      auto owned = std::make_unique<Job>();
      Job &job = *owned;
      job.index = i;
      {
        std::unique_lock lock = Acquire(mutex_);
        if (!HasRoom()) {
          ReaderIdle();
          readerWaits_ = true;
          room_.wait(lock, [&] { return stopping_ || RoomForBatch(); });
          readerWaits_ = readerIdle_ = false;
        }
        if (stopping_) return;
        jobs_[i] = std::move(owned);
      }
      bool queue = ReadSource(job);
      std::unique_lock lock = Acquire(mutex_);
      if (queue) {
        bytes_ += job.length;
        queue_.push_back(&job);
        bool wake = queue_.size() >= kBatch && sleepingWriters_ > 0;
        lock.unlock();
        if (wake) queued_.notify_one();
      } else {
        Wakes wakes = Finished(job);
        lock.unlock();
        Wake(wakes);
      }
    }
    std::lock_guard lock(mutex_);
    ReaderIdle();
  }

  // Opens and reads the source as CopyFileA does (shared for reading and writing); true when
  // its data waits for a writer, false when the job is done (failed, or a large file written
  // here). Its time and attributes are the writer's to read. A source not read in order is
  // only opened: the writer copies it whole.
  bool ReadSource(Job &job) {
    const CopyItem &item = items_[job.index];
    job.source = CreateFileA(item.source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (job.source == INVALID_HANDLE_VALUE) {
      job.error = GetLastError();
      return false;
    }
    if (!readFirst_[job.index]) {
      job.rest = true;
      return true;
    }
    if (item.sizeKnown && item.size > kLargeFile) {
      WriteTarget(job, true);
      return false;
    }
    // One byte more than the size expected tells a file that grew from one that did not.
    DWORD capacity = item.sizeKnown ? static_cast<DWORD>(item.size) + 1 : kFirstRead;
    job.data = std::make_unique_for_overwrite<char[]>(capacity);
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(job.source, job.data.get() + job.length, capacity - job.length, &got,
                    nullptr)) {
        job.error = GetLastError();
        return false;
      }
      job.length += got;
      if (job.length < capacity) return true;  // to the real end, whatever the size said
      if (capacity > kLargeFile) {
        WriteTarget(job, true);  // large, or grew large while it was read: the rest in pieces
        return false;
      }
      DWORD grown = std::max(capacity * 2, kFirstRead);
      auto larger = std::make_unique_for_overwrite<char[]>(grown);
      std::copy(job.data.get(), job.data.get() + job.length, larger.get());
      job.data = std::move(larger);
      capacity = grown;
    }
  }

  void Write() {
    YieldToProgram();
    std::unique_lock lock = Acquire(mutex_);
    Wakes wakes;
    for (;;) {
      while (queue_.empty() && !stopping_) {
        ++sleepingWriters_;
        queued_.wait_for(lock, kBatchWait, [&] {
          return stopping_ || queue_.size() >= kBatch || (readerIdle_ && !queue_.empty());
        });
        --sleepingWriters_;
      }
      if (stopping_) return;
      Job *job = queue_.front();
      queue_.pop_front();
      lock.unlock();
      Wake(std::exchange(wakes, {}));
      WriteTarget(*job, job->rest);
      job->data.reset();
      lock = Acquire(mutex_);
      bytes_ -= std::min<std::uint64_t>(bytes_, job->length);
      wakes = Finished(*job);
      if (!queue_.empty()) continue;  // the wakes go out with the next job's taking
      lock.unlock();
      Wake(std::exchange(wakes, {}));
      lock = Acquire(mutex_);
    }
  }

  // Whom a job's end wakes, told once the mutex is let go: a thread woken under it would
  // wait for it at once.
  struct Wakes {
    bool program = false;
    bool room = false;
  };
  void Wake(Wakes wakes) {
    if (wakes.program) doneChanged_.notify_one();
    if (wakes.room) room_.notify_one();
  }

  // Marks a job done; called with the mutex.
  Wakes Finished(Job &job) {
    job.done = true;
    if (job.error != ERROR_SUCCESS) Release(job);
    return {ProgramReady(), readerWaits_ && RoomForBatch()};
  }

  // Makes the target's folder once per run of the pipeline, with its parents.
  bool MakeFolder(const std::string &folder, std::string &reason) {
    if (folder.empty()) return true;
    {
      std::lock_guard lock(mutex_);
      if (folders_.count(folder)) return true;
    }
    if (!FCreateDirWithParents(folder.c_str())) {
      reason = "the folder " + folder + " cannot be made: " + ErrorText(GetLastError());
      return false;
    }
    std::lock_guard lock(mutex_);
    folders_.insert(folder);
    return true;
  }

  // Writes the staged target, with the source's attributes, from the data read, and with
  // `rest` the rest of the source after it, in pieces; then the source's last write time, and
  // lets the source go.
  void WriteTarget(Job &job, bool rest) {
    const CopyItem &item = items_[job.index];
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(job.source, &info)) {
      job.error = GetLastError();
      return;
    }
    job.lastWrite = info.ftLastWriteTime;
    job.attributes = info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY);
    if (!MakeFolder(FolderOf(item.destination), job.reason)) {
      job.error = ERROR_PATH_NOT_FOUND;
      return;
    }
    job.staged = host::CreateStagedFile(item.destination.c_str(), job.attributes);
    if (job.staged == INVALID_HANDLE_VALUE) {
      job.error = GetLastError();
      return;
    }
    auto put = [&](const char *bytes, DWORD count) {
      DWORD written = 0;
      if (WriteFile(job.staged, bytes, count, &written, nullptr) && written == count) return true;
      job.error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_DISK_FULL;
      return false;
    };
    if (job.length > 0 && !put(job.data.get(), job.length)) return;
    std::uint64_t copied = 0;
    if (rest && !host::WriteStagedFrom(job.staged, job.source, copied)) {
      if (GetLastError() != ERROR_NOT_SUPPORTED) {
        job.error = GetLastError();
        return;
      }
      // Through a buffer, then: no larger than the file needs, up to a piece.
      DWORD size = item.sizeKnown && item.size < kPiece ? static_cast<DWORD>(item.size) + 1 : kPiece;
      auto piece = std::make_unique_for_overwrite<char[]>(size);
      for (;;) {
        DWORD got = 0;
        if (!ReadFile(job.source, piece.get(), size, &got, nullptr)) {
          job.error = GetLastError();
          return;
        }
        if (got == 0) break;
        if (!put(piece.get(), got)) return;
      }
    }
    if (!SetFileTime(job.staged, nullptr, nullptr, &job.lastWrite)) {
      job.error = GetLastError();
      return;
    }
    CloseHandle(job.source);
    job.source = INVALID_HANDLE_VALUE;
  }

  const std::vector<CopyItem> &items_;
  const std::vector<bool> &wanted_;
  const std::vector<bool> &readFirst_;
  unsigned writers_;
  bool yieldToProgram_;
  std::mutex mutex_;  // guards everything below
  std::condition_variable queued_;       // writers wait for data
  std::condition_variable room_;         // the reader waits for room ahead
  std::condition_variable doneChanged_;  // the program's thread waits for its next file
  bool stopping_ = false;
  bool readerIdle_ = false;   // waiting for room, or through the list: no batch is coming
  bool readerWaits_ = false;  // for room
  size_t sleepingWriters_ = 0;
  bool programWaits_ = false;
  size_t awaited_ = 0;
  std::uint64_t bytes_ = 0;
  std::map<size_t, std::unique_ptr<Job>> jobs_;  // read or being read, not yet named
  std::deque<Job *> queue_;                      // read, waiting for a writer
  std::set<std::string> folders_;
  std::thread reader_;
  std::vector<std::thread> pool_;
};

// Gives a staged target its name; ERROR_SUCCESS or the failure.
DWORD Name(Job &job, const CopyItem &item) {
  HANDLE staged = std::exchange(job.staged, INVALID_HANDLE_VALUE);
  if (host::CommitStagedFile(staged, item.destination.c_str(), item.source.c_str())) {
    return ERROR_SUCCESS;
  }
  return GetLastError();
}

}  // namespace

int CopyFiles(const std::vector<CopyItem> &items, CopyDisplay &display) {
  // Nothing to copy shows nothing: a gauge and a billboard would only flash by.
  if (items.empty()) return grcOkay;
  // First the sizes, for the gauge and for the room each drive needs. A source that is
  // missing now is reported when its turn comes, where the user can answer Retry.
  std::vector<Found> sources(items.size());
  std::vector<bool> wanted(items.size());
  std::vector<bool> readFirst(items.size());
  std::map<char, UINT> driveTypes;
  std::map<char, std::uint64_t> needed;
  std::uint64_t total = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    // OLDER compares the source's time, which only a look gives.
    if (items[i].sizeKnown && items[i].overwrite != inf::Overwrite::Older) {
      sources[i].exists = true;
      sources[i].size = items[i].size;
    } else {
      sources[i] = Look(items[i].source);
    }
    wanted[i] = Wanted(items[i], sources[i]);
    readFirst[i] = ReadInOrder(items[i].source, driveTypes);
    total += kFileWeight + (wanted[i] ? sources[i].size : 0);
    if (wanted[i]) {
      if (char drive = DriveOf(items[i].destination)) needed[drive] += sources[i].size;
    }
  }

  display.Start();
  for (const auto &[drive, bytes] : needed) {
    char root[4] = {drive, ':', '\\', '\0'};
    for (;;) {
      ULONGLONG free = 0;
      if (!FGetFreeSpace(root, &free) || free >= bytes) break;
      if (!display.RetryRoom(drive, bytes, free)) {
        display.Finish();
        return grcNoRoom;
      }
    }
  }

  // Each file in turn, as the user sees a copy of one file at a time: the queue and Cancel
  // at its start, the gauge, then its target named (or its failure answered). A stop drops
  // whatever was read and written ahead, unnamed; after a failure's answer the files from it
  // on are read again, in order.
  // No more writers than files: a short list would only pay for threads that never write.
  // A list shorter than a batch has no threads at all: their start and the hand-overs
  // between them cost more than they overlap (a one-file copy waited milliseconds for them).
  size_t toWrite = static_cast<size_t>(std::count(wanted.begin(), wanted.end(), true));
  unsigned writers = toWrite < kBatch ? 0
                     : static_cast<unsigned>(std::clamp<size_t>(toWrite, 1, WritersFor(needed)));
  Pipeline pipeline(items, wanted, readFirst, writers);
  pipeline.Start(0);
  std::uint64_t done = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const CopyItem &item = items[i];
    if (display.StopAsked() && display.ConfirmStop()) {
      pipeline.Stop();
      display.Finish();
      return grcUserQuit;
    }
    display.Progress(item, done, total);
    while (wanted[i]) {
      std::unique_ptr<Job> job = pipeline.Await(i);
      DWORD error = job->error != ERROR_SUCCESS ? job->error : Name(*job, item);
      Pipeline::Release(*job);
      if (error == ERROR_SUCCESS) {
        display.Named(item);
        break;
      }
      pipeline.Stop();
      if (!display.RetryFile(item, job->reason.empty() ? ErrorText(error) : job->reason)) {
        display.Finish();
        return grcFileNotCopied;
      }
      sources[i] = Look(item.source);
      pipeline.Start(i);
    }
    done += kFileWeight + (wanted[i] ? sources[i].size : 0);
  }
  pipeline.Stop();
  display.Progress(CopyItem{}, total, total);
  display.Finish();
  return grcOkay;
}

}  // namespace stf
