// The stand-in's image format. A program or DLL of the machine is an ELF image of this host,
// mapped by the host's dynamic loader, which trusts what it maps: a file cut short faults with
// SIGBUS when a segment past its end is touched, and a table garbled by damage (SZDD has no
// checksum, so a component damaged on the media expands without complaint) sends the loader
// through wild pointers. NT's loader refuses such a file with STATUS_INVALID_IMAGE_FORMAT
// before it maps it; so does this check, from what ELF lets one check cheaply: the headers,
// every segment and section inside the file, the dynamic table's pointers inside the mapped
// segments, and every relocation's target and symbol in range. Damage that hits the tail of
// the file (where LZ damage runs to) breaks the section table, which the loader never reads
// but this check does.
#include "image.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "error.h"

namespace ntcompat {

namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);
using Dyn = ElfW(Dyn);
using Rela = ElfW(Rela);
using Rel = ElfW(Rel);
using Addr = ElfW(Addr);

#if __ELF_NATIVE_CLASS == 64
inline unsigned long RelocationSymbol(ElfW(Xword) info) { return ELF64_R_SYM(info); }
#else
inline unsigned long RelocationSymbol(ElfW(Word) info) { return ELF32_R_SYM(info); }
#endif

// Tables larger than these are no image the product builds; refusing them bounds the reads.
constexpr uint64_t kMostHeaderBytes = 1 << 20;
constexpr uint64_t kMostRelocationBytes = 64 << 20;

// The ELF header of this library as the host's loader mapped it: the class, byte order and
// machine every image must share with it.
const Ehdr &OwnHeader() {
  static const Ehdr *header = [] {
    Dl_info info{};
    dladdr(reinterpret_cast<void *>(&OwnHeader), &info);
    return static_cast<const Ehdr *>(info.dli_fbase);
  }();
  return *header;
}

bool Within(uint64_t offset, uint64_t size, uint64_t limit) {
  return offset <= limit && size <= limit - offset;
}

class ImageFile {
 public:
  ImageFile(int fd, uint64_t size) : fd_(fd), size_(size) {}

  uint64_t Size() const { return size_; }

  // Reads `count` records of T at `offset`; false when they do not lie wholly in the file.
  template <typename T>
  bool Read(uint64_t offset, size_t count, std::vector<T> &records) {
    if (count > kMostRelocationBytes / sizeof(T) || !Within(offset, count * sizeof(T), size_)) {
      return false;
    }
    records.resize(count);
    return ReadBytes(offset, records.data(), count * sizeof(T));
  }

  bool ReadBytes(uint64_t offset, void *buffer, size_t length) {
    auto *bytes = static_cast<char *>(buffer);
    while (length > 0) {
      ssize_t got = pread(fd_, bytes, length, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      bytes += got;
      offset += static_cast<uint64_t>(got);
      length -= static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
};

// The checks, in the order the loader would meet what they guard; each stops at the first
// fault with its reason.
class ImageCheck {
 public:
  ImageCheck(ImageFile &file, ImageKind kind) : file_(file), kind_(kind) {}

  bool Run() {
    return Header() && ProgramHeaders() && Interpreter() && Sections() && Dynamic() &&
           Relocations();
  }

  const std::string &Reason() const { return reason_; }

 private:
  bool Fault(const char *reason) {
    reason_ = reason;
    return false;
  }

  bool Header() {
    if (file_.Size() < sizeof header_ || !file_.ReadBytes(0, &header_, sizeof header_)) {
      return Fault("it is too short for an image header");
    }
    const Ehdr &own = OwnHeader();
    if (std::memcmp(header_.e_ident, ELFMAG, SELFMAG) != 0) return Fault("it is no image");
    if (header_.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] ||
        header_.e_ident[EI_DATA] != own.e_ident[EI_DATA] || header_.e_machine != own.e_machine) {
      return Fault("it is an image for another machine");
    }
    if (header_.e_ident[EI_VERSION] != EV_CURRENT || header_.e_version != EV_CURRENT ||
        header_.e_ehsize != sizeof(Ehdr)) {
      return Fault("its header is damaged");
    }
    bool typeFits = kind_ == ImageKind::kLibrary
                        ? header_.e_type == ET_DYN
                        : header_.e_type == ET_DYN || header_.e_type == ET_EXEC;
    if (!typeFits) return Fault(kind_ == ImageKind::kLibrary ? "it is no DLL" : "it is no program");
    return true;
  }

  bool ProgramHeaders() {
    if (header_.e_phentsize != sizeof(Phdr) || header_.e_phnum == 0 ||
        header_.e_phnum >= PN_XNUM ||
        !file_.Read(header_.e_phoff, header_.e_phnum, segments_)) {
      return Fault("its program headers lie outside the file");
    }
    bool anyLoad = false;
    for (const Phdr &segment : segments_) {
      if (segment.p_type == PT_LOAD) {
        anyLoad = true;
        // A segment's file part past the end is what faults with SIGBUS once touched.
        if (!Within(segment.p_offset, segment.p_filesz, file_.Size())) {
          return Fault("a segment lies past the end of the file (it is cut short)");
        }
        bool powerOfTwo = (segment.p_align & (segment.p_align - 1)) == 0;
        if (segment.p_filesz > segment.p_memsz || !powerOfTwo ||
            (segment.p_align > 1 &&
             segment.p_offset % segment.p_align != segment.p_vaddr % segment.p_align)) {
          return Fault("a segment header is damaged");
        }
      } else if (segment.p_type == PT_DYNAMIC) {
        if (dynamic_ != nullptr || !Within(segment.p_offset, segment.p_filesz, file_.Size()) ||
            segment.p_filesz % sizeof(Dyn) != 0 || segment.p_filesz > kMostHeaderBytes) {
          return Fault("its dynamic table is damaged");
        }
        dynamic_ = &segment;
      } else if (segment.p_type == PT_INTERP) {
        if (interpreter_ != nullptr || !Within(segment.p_offset, segment.p_filesz, file_.Size()) ||
            segment.p_filesz < 2 || segment.p_filesz > PATH_MAX) {
          return Fault("its interpreter's name is damaged");
        }
        interpreter_ = &segment;
      }
    }
    if (!anyLoad) return Fault("it has nothing to map");
    if (dynamic_ == nullptr) return Fault("it has no dynamic table");
    return true;
  }

  // A program names the host's loader; anything else would run as another host program (a
  // shell, say) with the file as its input. A DLL names none.
  bool Interpreter() {
    if (kind_ == ImageKind::kLibrary) return true;
    if (interpreter_ == nullptr) return Fault("it is no program (it names no loader)");
    std::string name(interpreter_->p_filesz, '\0');
    if (!file_.ReadBytes(interpreter_->p_offset, name.data(), name.size()) || name.back() != '\0' ||
        name.find('\0') != name.size() - 1) {
      return Fault("its interpreter's name is damaged");
    }
    name.pop_back();
    struct stat named, own;
    const std::string &host = HostInterpreter();
    if (host.empty() || stat(name.c_str(), &named) != 0 || stat(host.c_str(), &own) != 0 ||
        named.st_dev != own.st_dev || named.st_ino != own.st_ino) {
      return Fault("it names another loader than the host's");
    }
    return true;
  }

  bool Sections() {
    uint64_t count = header_.e_shnum;
    if (header_.e_shoff == 0) return count == 0 ? true : Fault("its section table is damaged");
    if (header_.e_shentsize != sizeof(Shdr)) return Fault("its section table is damaged");
    if (count == 0) {  // more sections than the header counts: the first one holds the number
      std::vector<Shdr> first;
      if (!file_.Read(header_.e_shoff, 1, first)) return Fault("its section table lies outside the file");
      count = first[0].sh_size;
      if (count == 0) return Fault("its section table is damaged");
    }
    if (count * sizeof(Shdr) > kMostHeaderBytes || !file_.Read(header_.e_shoff, count, sections_)) {
      return Fault("its section table lies outside the file");
    }
    uint64_t namesIndex = header_.e_shstrndx == SHN_XINDEX ? sections_[0].sh_link : header_.e_shstrndx;
    if (namesIndex >= count || sections_[namesIndex].sh_type != SHT_STRTAB) {
      return Fault("its section table is damaged");
    }
    for (size_t i = 0; i < sections_.size(); ++i) {
      const Shdr &section = sections_[i];
      if (section.sh_type != SHT_NULL && section.sh_type != SHT_NOBITS &&
          !Within(section.sh_offset, section.sh_size, file_.Size())) {
        return Fault("a section lies outside the file");
      }
      if (i > 0 && (section.sh_name >= sections_[namesIndex].sh_size || section.sh_link >= count)) {
        return Fault("its section table is damaged");
      }
      if (section.sh_type == SHT_DYNSYM && section.sh_entsize == sizeof(ElfW(Sym))) {
        symbolCount_ = section.sh_size / sizeof(ElfW(Sym));
      }
    }
    return true;
  }

  // Where the dynamic table's pointers lead: inside the mapped segments, and for the tables
  // the loader reads, inside the file part of one segment.
  bool Mapped(Addr address) const {
    for (const Phdr &segment : segments_) {
      if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
          address - segment.p_vaddr < segment.p_memsz) {
        return true;
      }
    }
    return false;
  }

  bool FileOffset(Addr address, uint64_t size, uint64_t &offset) const {
    for (const Phdr &segment : segments_) {
      if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
          Within(address - segment.p_vaddr, size, segment.p_filesz)) {
        offset = segment.p_offset + (address - segment.p_vaddr);
        return true;
      }
    }
    return false;
  }

  bool Dynamic() {
    std::vector<Dyn> entries;
    if (!file_.Read(dynamic_->p_offset, dynamic_->p_filesz / sizeof(Dyn), entries)) {
      return Fault("its dynamic table is damaged");
    }
    Addr strings = 0;
    uint64_t stringsSize = 0;
    std::vector<uint64_t> names;  // offsets into the string table
    bool ended = false;
    for (const Dyn &entry : entries) {
      switch (entry.d_tag) {
        case DT_NULL: ended = true; break;
        case DT_NEEDED: case DT_SONAME: case DT_RPATH: case DT_RUNPATH:
          names.push_back(entry.d_un.d_val);
          break;
        case DT_STRTAB: strings = entry.d_un.d_ptr; break;
        case DT_STRSZ: stringsSize = entry.d_un.d_val; break;
        case DT_RELA: rela_.address = entry.d_un.d_ptr; break;
        case DT_RELASZ: rela_.size = entry.d_un.d_val; break;
        case DT_REL: rel_.address = entry.d_un.d_ptr; break;
        case DT_RELSZ: rel_.size = entry.d_un.d_val; break;
        case DT_JMPREL: plt_.address = entry.d_un.d_ptr; break;
        case DT_PLTRELSZ: plt_.size = entry.d_un.d_val; break;
        case DT_PLTREL: pltIsRela_ = entry.d_un.d_val == DT_RELA; break;
        case DT_RELAENT:
          if (entry.d_un.d_val != sizeof(Rela)) return Fault("its dynamic table is damaged");
          break;
        case DT_RELENT:
          if (entry.d_un.d_val != sizeof(Rel)) return Fault("its dynamic table is damaged");
          break;
        case DT_SYMTAB: case DT_HASH: case DT_GNU_HASH: case DT_INIT: case DT_FINI:
        case DT_INIT_ARRAY: case DT_FINI_ARRAY: case DT_VERSYM: case DT_VERNEED: case DT_VERDEF:
          if (!Mapped(entry.d_un.d_ptr)) return Fault("its dynamic table points outside the image");
          break;
        default: break;
      }
      if (ended) break;
    }
    uint64_t offset;
    if (!ended || strings == 0 || !FileOffset(strings, stringsSize, offset)) {
      return Fault("its dynamic table is damaged");
    }
    for (uint64_t name : names) {
      if (name >= stringsSize) return Fault("its dynamic table is damaged");
    }
    return true;
  }

  struct Table {
    Addr address = 0;
    uint64_t size = 0;
  };

  template <typename Record>
  bool RelocationTable(const Table &table) {
    if (table.size == 0) return true;
    uint64_t offset;
    std::vector<Record> records;
    if (table.size % sizeof(Record) != 0 || !FileOffset(table.address, table.size, offset) ||
        !file_.Read(offset, table.size / sizeof(Record), records)) {
      return Fault("its relocations lie outside the file");
    }
    for (const Record &record : records) {
      if (!Mapped(record.r_offset) || !Mapped(record.r_offset + sizeof(Addr) - 1) ||
          (symbolCount_ != 0 && RelocationSymbol(record.r_info) >= symbolCount_)) {
        return Fault("a relocation is damaged");
      }
    }
    return true;
  }

  bool Relocations() {
    if (!RelocationTable<Rela>(rela_) || !RelocationTable<Rel>(rel_)) return false;
    return pltIsRela_ ? RelocationTable<Rela>(plt_) : RelocationTable<Rel>(plt_);
  }

  ImageFile &file_;
  ImageKind kind_;
  std::string reason_;
  Ehdr header_{};
  std::vector<Phdr> segments_;
  std::vector<Shdr> sections_;
  const Phdr *dynamic_ = nullptr;
  const Phdr *interpreter_ = nullptr;
  uint64_t symbolCount_ = 0;  // of the dynamic symbol table, when the sections tell it
  Table rela_, rel_, plt_;
  bool pltIsRela_ = true;
};

}  // namespace

DWORD CheckImage(const std::string &host, ImageKind kind, std::string &reason) {
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  struct stat st;
  DWORD error = ERROR_SUCCESS;
  if (fstat(fd, &st) != 0) {
    error = Win32ErrorFromErrno(errno);
  } else if (!S_ISREG(st.st_mode)) {
    reason = "it is no file";
    error = ERROR_BAD_EXE_FORMAT;
  } else {
    ImageFile file(fd, static_cast<uint64_t>(st.st_size));
    ImageCheck check(file, kind);
    if (!check.Run()) {
      reason = check.Reason();
      error = ERROR_BAD_EXE_FORMAT;
    }
  }
  close(fd);
  return error;
}

const std::string &HostInterpreter() {
  // The program's own interpreter segment, mapped with it; the first module the host's loader
  // lists is the program, also when the loader was started by name to run it.
  static const std::string *interpreter = [] {
    auto *name = new std::string;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
          for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
            if (info->dlpi_phdr[i].p_type == PT_INTERP) {
              *static_cast<std::string *>(data) =
                  reinterpret_cast<const char *>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            }
          }
          return 1;  // the program only
        },
        name);
    return name;
  }();
  return *interpreter;
}

}  // namespace ntcompat
