// The copy engine. The cost that matters is per file (2,000 small files are a typical
// server), so the copy is a pipeline: one reader takes the sources in list order, one at a
// time (an optical drive must never seek between files), while a small pool writes the
// targets of the files read before. A target is written under no name (a staged file of the
// stand-in) and named only on the program's thread, in list order, when its turn comes, so
// that what the user sees, answers and cancels happens as with one file at a time, and no
// half copy is ever left under a name, also when the process is killed.
#include "copy.h"

#include <setupstf.h>
#include <ntcompat.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "stfinternal.h"

namespace stf {

namespace {

// Every file counts for a little besides its bytes, so a list of empty files moves too.
constexpr std::uint64_t kFileWeight = 4096;
// Reading runs ahead of the naming by at most so many files and so many bytes in memory.
constexpr size_t kChunkSize = 1u << 20;
constexpr std::uint64_t kBufferedBytes = 64u << 20;
constexpr unsigned kMostWriters = 4;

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
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH || full[1] != ':') return 0;
  char letter = full[0];
  return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

// Whether the destination is to be written, from its OVERWRITE option.
bool Wanted(const CopyItem &item, const Found &source) {
  if (item.overwrite == inf::Overwrite::Always) return true;
  Found target = Look(item.destination);
  if (!target.exists) return true;
  if (item.overwrite == inf::Overwrite::Never) return false;
  return Time(target.written) < Time(source.written);
}

// How many threads write targets: one where only one processor serves or a drive of
// removable media is written (its head should not wander between files either), else one
// per processor beside the reader, at most four: past that a copy of small files gains
// nothing on the file systems measured, and a shared machine keeps its processors.
unsigned WritersFor(const std::map<char, std::uint64_t> &drives) {
  unsigned processors = std::thread::hardware_concurrency();
  unsigned writers = processors <= 2 ? 1 : std::min(kMostWriters, processors - 1);
  for (const auto &entry : drives) {
    NtcompatDrive drive;
    if (NtcompatGetDrive(entry.first, &drive) &&
        (drive.type == NTCOMPAT_DRIVE_REMOVABLE || drive.type == NTCOMPAT_DRIVE_CDROM)) {
      writers = 1;
    }
  }
  return writers;
}

// One file on its way: read by the reader, written by a writer, named by the program.
struct Job {
  size_t index = 0;
  std::deque<std::vector<char>> chunks;  // read, not yet written
  bool read = false;                     // every chunk is in
  bool written = false;                  // the writer is done, staged or failed
  DWORD error = ERROR_SUCCESS;           // the first failure, reading or writing
  std::string reason;                    // set with a failure the error does not tell
  FILETIME lastWrite{};
  DWORD attributes = 0;
  HANDLE staged = INVALID_HANDLE_VALUE;
};

class Pipeline {
 public:
  Pipeline(const std::vector<CopyItem> &items, const std::vector<bool> &wanted, unsigned writers)
      : items_(items), wanted_(wanted), writers_(writers) {}
  ~Pipeline() { Stop(); }

  // Starts reading at item `from`.
  void Start(size_t from) {
    Stop();
    stopping_ = false;
    nextToName_ = from;
    reader_ = std::thread([this, from] { Read(from); });
    for (unsigned i = 0; i < writers_; ++i) pool_.emplace_back([this] { Write(); });
  }

  // Waits for item `index`'s target to be staged or to fail; 0 or the failure.
  DWORD Await(size_t index, std::string &reason, std::shared_ptr<Job> &job) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return jobs_.count(index) && jobs_[index]->written; });
    job = jobs_[index];
    jobs_.erase(index);
    nextToName_ = index + 1;
    changed_.notify_all();
    reason = job->reason;
    return job->error;
  }

  // Ends the threads and drops every target not named yet.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable()) reader_.join();
    for (auto &t : pool_) t.join();
    pool_.clear();
    for (auto &[index, job] : jobs_) {
      if (job->staged != INVALID_HANDLE_VALUE) CloseHandle(job->staged);
    }
    jobs_.clear();
    queue_.clear();
    bytes_ = 0;
  }

 private:
  void Read(size_t from) {
    for (size_t i = from; i < items_.size(); ++i) {
      if (!wanted_[i]) continue;
      auto job = std::make_shared<Job>();
      job->index = i;
      {
        std::unique_lock lock(mutex_);
        // Not too far ahead of the naming: each staged file holds a descriptor.
        changed_.wait(lock, [&] { return stopping_ || i < nextToName_ + kAhead * writers_; });
        if (stopping_) return;
        jobs_[i] = job;
        queue_.push_back(job);
      }
      changed_.notify_all();
      ReadSource(*job);
    }
  }

  void ReadSource(Job &job) {
    const CopyItem &item = items_[job.index];
    DWORD error = ERROR_SUCCESS;
    HANDLE source = CreateFileA(item.source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    if (source == INVALID_HANDLE_VALUE) {
      error = GetLastError();
    } else if (!GetFileInformationByHandle(source, &info)) {
      error = GetLastError();
    } else {
      job.lastWrite = info.ftLastWriteTime;
      job.attributes = info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY);
      std::uint64_t left = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                           info.nFileSizeLow;
      for (bool more = true; more && error == ERROR_SUCCESS;) {
        std::vector<char> chunk(static_cast<size_t>(std::min<std::uint64_t>(
            std::max<std::uint64_t>(left, 1), kChunkSize)));
        DWORD got = 0;
        if (!ReadFile(source, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
          error = GetLastError();
          break;
        }
        chunk.resize(got);
        more = got > 0;  // to the real end, whatever the size said
        left -= std::min<std::uint64_t>(left, got);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || bytes_ < kBufferedBytes; });
        if (stopping_) break;
        if (got > 0) {
          bytes_ += got;
          job.chunks.push_back(std::move(chunk));
          changed_.notify_all();
        }
      }
    }
    if (source != INVALID_HANDLE_VALUE) CloseHandle(source);
    std::lock_guard lock(mutex_);
    if (job.error == ERROR_SUCCESS) job.error = error;
    job.read = true;
    changed_.notify_all();
  }

  void Write() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        job = queue_.front();
        queue_.pop_front();
      }
      WriteTarget(*job);
    }
  }

  // Makes the target's folder once per copy, with its parents.
  bool MakeFolder(const std::string &folder, std::string &reason) {
    if (folder.empty()) return true;
    {
      std::lock_guard lock(foldersMutex_);
      if (folders_.count(folder)) return true;
    }
    if (!FCreateDirWithParents(folder.c_str())) {
      reason = "the folder " + folder + " cannot be made: " + ErrorText(GetLastError());
      return false;
    }
    std::lock_guard lock(foldersMutex_);
    folders_.insert(folder);
    return true;
  }

  void WriteTarget(Job &job) {
    const CopyItem &item = items_[job.index];
    std::string reason;
    DWORD error = ERROR_SUCCESS;
    HANDLE staged = INVALID_HANDLE_VALUE;
    if (!MakeFolder(FolderOf(item.destination), reason)) {
      error = ERROR_PATH_NOT_FOUND;
    } else {
      staged = NtcompatCreateStagedFile(item.destination.c_str(), 0);
      if (staged == INVALID_HANDLE_VALUE) error = GetLastError();
    }
    // Written as the chunks come; after a failure they are only let go.
    for (;;) {
      std::vector<char> chunk;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || !job.chunks.empty() || job.read; });
        if (stopping_ && job.chunks.empty()) break;
        if (job.chunks.empty()) break;  // read whole
        chunk = std::move(job.chunks.front());
        job.chunks.pop_front();
        bytes_ -= chunk.size();
        changed_.notify_all();
      }
      DWORD done = 0;
      if (error == ERROR_SUCCESS &&
          (!WriteFile(staged, chunk.data(), static_cast<DWORD>(chunk.size()), &done, nullptr) ||
           done != chunk.size())) {
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_DISK_FULL;
      }
    }
    std::lock_guard lock(mutex_);
    if (error == ERROR_SUCCESS && job.error == ERROR_SUCCESS) {
      SetFileTime(staged, nullptr, nullptr, &job.lastWrite);
    }
    if (job.error == ERROR_SUCCESS) {
      job.error = error;
      job.reason = reason;
    }
    if (job.error != ERROR_SUCCESS && staged != INVALID_HANDLE_VALUE) {
      CloseHandle(staged);
      staged = INVALID_HANDLE_VALUE;
    }
    job.staged = staged;
    job.written = true;
    changed_.notify_all();
  }

  static constexpr size_t kAhead = 4;  // files read ahead per writer
  const std::vector<CopyItem> &items_;
  const std::vector<bool> &wanted_;
  unsigned writers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  size_t nextToName_ = 0;
  std::uint64_t bytes_ = 0;
  std::map<size_t, std::shared_ptr<Job>> jobs_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::thread reader_;
  std::vector<std::thread> pool_;
  std::mutex foldersMutex_;
  std::set<std::string> folders_;
};

// Gives a staged target its name; 0 or the failure.
DWORD Name(Job &job, const CopyItem &item) {
  HANDLE staged = std::exchange(job.staged, INVALID_HANDLE_VALUE);
  if (NtcompatCommitStagedFile(staged, item.destination.c_str(), item.source.c_str(), FALSE)) {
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
  // whatever was read and written ahead, unnamed.
  Pipeline pipeline(items, wanted, WritersFor(needed));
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
      std::string reason;
      std::shared_ptr<Job> job;
      DWORD error = pipeline.Await(i, reason, job);
      if (error == ERROR_SUCCESS) error = Name(*job, item);
      if (error == ERROR_SUCCESS) break;
      // Files read ahead are dropped: after the answer they are read again, in order.
      pipeline.Stop();
      if (!display.RetryFile(item, reason.empty() ? ErrorText(error) : reason)) {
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
