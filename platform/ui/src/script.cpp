// The script front end on the stand-in: the script read from a host file, the transcript
// opened on the host, and the runner (platform/script) made of them.
#include <fcntl.h>
#include <ntui.h>
#include <ntui_script.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ntui {

namespace {


// Why a file of this status is no script, or empty when it may be one.
std::string NoScript(const struct stat &st) {
  if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
  if (!S_ISREG(st.st_mode)) return "it is not a plain file (a device, a pipe or a socket)";
  if (static_cast<std::uint64_t>(st.st_size) > kMaxScriptSize) return kScriptTooLarge;
  return {};
}

// Reads a script whole, with its size limited: a device, a pipe or a folder is refused before
// anything is read from it.
bool ReadScriptFile(const std::string &path, const std::string &name, std::string &text,
                    std::string &error) {
  auto refuse = [&](const std::string &why) {
    error = "cannot read the script " + name + ": " + why;
    return false;
  };
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return refuse(std::strerror(errno));
  if (std::string why = NoScript(st); !why.empty()) return refuse(why);
  // O_NONBLOCK: a FIFO put in its place meanwhile must not make the open wait for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return refuse(std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  if (fstat(fd, &st) != 0) return refuse(std::strerror(errno));
  if (std::string why = NoScript(st); !why.empty()) return refuse(why);
  // The file may grow while it is read: never take more than the limit and one byte. The
  // buffer starts at the size the file has and grows only if it does: a short script must not
  // pay for touching a megabyte it never fills.
  const size_t most = static_cast<size_t>(kMaxScriptSize) + 1;
  text.resize(std::min(most, static_cast<size_t>(std::max<off_t>(st.st_size, 0)) + 1));
  size_t have = 0;
  for (;;) {
    if (have == text.size()) {
      if (have == most) break;
      text.resize(std::min(most, have * 2));
    }
    ssize_t got = read(fd, text.data() + have, text.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return refuse(std::strerror(errno));
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  if (have > static_cast<size_t>(kMaxScriptSize)) return refuse(kScriptTooLarge);
  text.resize(have);
  return true;
}

}  // namespace

std::unique_ptr<FrontEnd> MakeScript(const ScriptOptions &options, std::string &error) {
  std::string text;
  const std::string &scriptName = options.scriptName.empty() ? options.scriptPath : options.scriptName;
  const std::string &transcriptName =
      options.transcriptName.empty() ? options.transcriptPath : options.transcriptName;
  if (!ReadScriptFile(options.scriptPath, scriptName, text, error)) return nullptr;
  // Messages cite the script by its file name, as the one who wrote it knows it.
  std::string name = options.scriptPath.substr(options.scriptPath.find_last_of('/') + 1);
  auto openTranscript = [&](std::string &why) -> std::FILE * {
    if (options.transcriptPath.empty()) return stdout;
    std::FILE *file = std::fopen(options.transcriptPath.c_str(), "w");
    if (file == nullptr) why = "cannot write the transcript " + transcriptName + ": " + std::strerror(errno);
    return file;
  };
  return MakeScriptFromText(
      text,
      {name, openTranscript,
       options.transcriptPath.empty() ? "on the standard output" : transcriptName, ProgramName()},
      error);
}

}  // namespace ntui
