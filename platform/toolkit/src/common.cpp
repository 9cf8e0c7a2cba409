// MSCOMSTF: the open INF and the sections it hands to the copy list.
#include <setupstf.h>

#include <memory>

#include "inf.h"
#include "stfinternal.h"

namespace {

struct OpenInf {
  std::string path;
  stf::inf::Document document;
};

std::unique_ptr<OpenInf> &Current() {
  static auto *current = new std::unique_ptr<OpenInf>;  // lives until the process ends
  return *current;
}

// The whole file through Win32, refusing what is too large to be an INF.
bool ReadText(LPCSTR path, std::string &text) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    stf::Report(std::string(path) + ": " + stf::ErrorText(GetLastError()));
    return false;
  }
  DWORD high = 0;
  DWORD low = GetFileSize(file, &high);
  if (high != 0 || low > stf::inf::kMaxTextSize) {
    stf::Report(std::string(path) + ": larger than " + std::to_string(stf::inf::kMaxTextSize) +
                " bytes, which is no INF");
    CloseHandle(file);
    return false;
  }
  text.resize(low);
  DWORD read = 0;
  bool ok = low == 0 || (ReadFile(file, text.data(), low, &read, nullptr) && read == low);
  if (!ok) stf::Report(std::string(path) + ": " + stf::ErrorText(GetLastError()));
  CloseHandle(file);
  return ok;
}

// folder and name joined by one backslash into a full path that fits MAX_PATH.
bool Join(LPCSTR folder, const std::string &name, std::string &path) {
  path = folder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += name;
  if (path.size() >= MAX_PATH) {
    stf::Report(path.substr(0, 80) + "...: longer than " + std::to_string(MAX_PATH - 1) +
                " characters");
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

// The flags are taken as the product passes them: the reader always checks the whole file
// when it is opened, and substitutes no symbols in it.
STF_EXPORT BOOL WINAPI FOpenInf(LPCSTR path, BOOL check, BOOL symbols) {
  return stf::Guard<BOOL>(FALSE, [&]() -> BOOL {
    if (path == nullptr || *path == '\0') {
      stf::Report("FOpenInf: no INF named");
      return FALSE;
    }
    auto inf = std::make_unique<OpenInf>();
    inf->path = path;
    std::string text;
    if (!ReadText(path, text)) return FALSE;
    stf::inf::Error error;
    if (!stf::inf::Parse(text, inf->document, error)) {
      stf::Report(std::string(path) + ":" + std::to_string(error.line) + ": " + error.reason);
      return FALSE;
    }
    Current() = std::move(inf);
    return TRUE;
  });
}

STF_EXPORT BOOL WINAPI FAddSectionFilesToCopyList(LPCSTR section, LPCSTR source,
                                                          LPCSTR destination) {
  return stf::Guard<BOOL>(FALSE, [&]() -> BOOL {
    const auto &inf = Current();
    if (inf == nullptr) {
      stf::Report("FAddSectionFilesToCopyList: no INF is open");
      return FALSE;
    }
    if (section == nullptr || source == nullptr || destination == nullptr || *source == '\0' ||
        *destination == '\0') {
      stf::Report("FAddSectionFilesToCopyList: a section, a source and a destination are needed");
      return FALSE;
    }
    const stf::inf::Section *found = inf->document.Find(section);
    if (found == nullptr) {
      stf::Report(inf->path + ": no section [" + section + "]");
      return FALSE;
    }
    // Every path is made and checked before the first is added: a section goes in whole or
    // not at all.
    struct Pair {
      std::string from, to;
      int overwrite;
      bool sizeKnown;
      std::uint64_t size;
    };
    std::vector<Pair> pairs;
    for (const auto &file : found->files) {
      std::string reason;
      if (!stf::inf::IsPlainFileName(file.name, reason) ||
          !stf::inf::IsPlainFileName(file.TargetName(), reason)) {
        stf::Report(inf->path + ":" + std::to_string(file.line) + ": " + reason);
        return FALSE;
      }
      Pair pair;
      if (!Join(source, file.name, pair.from) || !Join(destination, file.TargetName(), pair.to)) {
        return FALSE;
      }
      pair.overwrite = static_cast<int>(file.overwrite);
      pair.sizeKnown = file.hasSize;
      pair.size = file.size;
      pairs.push_back(std::move(pair));
    }
    for (const auto &pair : pairs) {
      if (!StfCopyListAdd(pair.from.c_str(), pair.to.c_str(), pair.overwrite, pair.sizeKnown,
                          pair.size)) {
        return FALSE;
      }
    }
    return TRUE;
  });
}

// To the reader a setting is a line of its section like any other. Only field 1, the value,
// exists: a comma would have begun the line's options.
STF_EXPORT DWORD WINAPI CbGetInfSectionKeyField(LPCSTR section, LPCSTR key, INT field,
                                                        LPSTR buffer, DWORD size) {
  return stf::Guard<DWORD>(0, [&]() -> DWORD {
    const auto &inf = Current();
    std::string value;
    if (inf == nullptr || section == nullptr || key == nullptr || field != 1 ||
        !inf->document.Setting(section, key, value)) {
      return 0;
    }
    if (buffer == nullptr || value.size() + 1 > size) return static_cast<DWORD>(value.size() + 1);
    value.copy(buffer, value.size());
    buffer[value.size()] = '\0';
    return static_cast<DWORD>(value.size());
  });
}

}  // extern "C"
