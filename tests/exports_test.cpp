// The ordinals are part of the interface: the exported headers, each DLL's .def file and the
// export directory inside the built DLL must tell the same story.
#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "hostkit.h"
#include "ordtest.h"
#include "svcbase.h"
#include "test_machine.h"

namespace {

struct Export {
  unsigned ordinal;
  std::string name;
};

#define AS_EXPORT(ordinal, name) {ordinal, #name},
const std::vector<Export> kHostkitHeader = {HOSTKIT_ORDINALS(AS_EXPORT)};
const std::vector<Export> kSvcbaseHeader = {SVCBASE_ORDINALS(AS_EXPORT)};
const std::vector<Export> kOrdtestHeader = {ORDTEST_ORDINALS(AS_EXPORT)};
#undef AS_EXPORT

// The EXPORTS of a module-definition file, read on their own terms.
std::vector<Export> ReadDef(const char *path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<Export> exports;
  bool inExports = false;
  const std::regex row(R"(^\s*([A-Za-z_]\w*)\s+@(\d+)\s*$)");
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find(';'));
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (line.rfind("EXPORTS", 0) == 0) {
      inExports = true;
      continue;
    }
    std::smatch match;
    if (inExports && std::regex_match(line, match, row)) {
      exports.push_back({static_cast<unsigned>(std::stoul(match[2])), match[1]});
    } else if (inExports) {
      ADD_FAILURE() << path << ": not an export row: " << line;
    }
  }
  return exports;
}

// Ordinals and names are each used once.
void ExpectUnique(const std::vector<Export> &exports, const char *what) {
  std::set<unsigned> ordinals;
  std::set<std::string> names;
  for (const auto &e : exports) {
    EXPECT_TRUE(ordinals.insert(e.ordinal).second) << what << ": ordinal " << e.ordinal << " twice";
    EXPECT_TRUE(names.insert(e.name).second) << what << ": " << e.name << " twice";
  }
}

// Each family keeps to its range of ordinals.
struct Family {
  const char *prefix;
  unsigned first, last;
};

void ExpectFamilies(const std::vector<Export> &exports, const std::vector<Family> &families) {
  for (const auto &e : exports) {
    const Family *family = nullptr;
    for (const auto &f : families) {
      if (e.name.rfind(f.prefix, 0) == 0 && (family == nullptr || strlen(f.prefix) > strlen(family->prefix))) {
        family = &f;
      }
    }
    ASSERT_NE(family, nullptr) << e.name << " belongs to no family";
    EXPECT_GE(e.ordinal, family->first) << e.name;
    EXPECT_LE(e.ordinal, family->last) << e.name;
  }
}

// The built DLL against its header and its .def: every .def row is the header's ordinal for
// that name, and the DLL resolves exactly the .def's rows, each name and ordinal to one entry.
void ExpectDllMatches(const char *dllName, const char *defPath, const std::vector<Export> &header) {
  std::vector<Export> def = ReadDef(defPath);
  ExpectUnique(def, defPath);
  std::map<std::string, unsigned> headerOrdinal;
  for (const auto &e : header) headerOrdinal[e.name] = e.ordinal;
  for (const auto &e : def) {
    auto it = headerOrdinal.find(e.name);
    ASSERT_NE(it, headerOrdinal.end()) << defPath << ": " << e.name << " is not in the header";
    EXPECT_EQ(e.ordinal, it->second) << defPath << ": " << e.name << " has another ordinal in the header";
  }

  HMODULE dll = LoadLibraryA(dllName);
  ASSERT_NE(dll, nullptr) << dllName << ": " << GetLastError();
  for (const auto &e : header) {
    bool inDef = std::any_of(def.begin(), def.end(), [&](const Export &d) { return d.name == e.name; });
    FARPROC byName = GetProcAddress(dll, e.name.c_str());
    FARPROC byOrdinal = GetProcAddress(dll, MAKEINTRESOURCEA(e.ordinal));
    if (inDef) {
      EXPECT_NE(byName, nullptr) << dllName << " lacks " << e.name;
      EXPECT_EQ(byOrdinal, byName) << dllName << ": ordinal " << e.ordinal << " is not " << e.name;
    } else {
      EXPECT_EQ(byName, nullptr) << dllName << " exports " << e.name << " beyond its .def";
      EXPECT_EQ(byOrdinal, nullptr) << dllName << " exports ordinal " << e.ordinal << " beyond its .def";
    }
  }
  FreeLibrary(dll);
}

using ExportsTest = TestMachine;

TEST_F(ExportsTest, HostkitHeaderDefAndDllAgree) {
  ExpectUnique(kHostkitHeader, "hostkit.h");
  ExpectFamilies(kHostkitHeader, {{"OsArg", 1, 2},        {"OsCfg", 10, 22},   {"OsDir", 30, 35},
                                  {"OsDrive", 40, 41},    {"OsEnv", 50, 53},   {"OsFile", 60, 85},
                                  {"OsFind", 90, 95},     {"OsMemShared", 100, 102},
                                  {"OsReg", 110, 129},    {"OsSem", 130, 134}, {"OsThread", 140, 145},
                                  {"OsTime", 150, 158}});
  ExpectDllMatches("HOSTKIT.DLL", HOSTKIT_DEF, kHostkitHeader);
}

TEST_F(ExportsTest, SvcbaseHeaderDefAndDllAgree) {
  ExpectUnique(kSvcbaseHeader, "svcbase.h");
  ExpectFamilies(kSvcbaseHeader, {{"SysHdw", 1, 3}, {"SysReg", 10, 13}, {"SysSetup", 40, 41}});
  ExpectDllMatches("SVCBASE.DLL", SVCBASE_DEF, kSvcbaseHeader);
}

TEST_F(ExportsTest, ExportDirectoryComesFromTheDefFile) {
  ExpectUnique(kOrdtestHeader, "ordtest.h");
  ExpectDllMatches("ORDTEST.DLL", ORDTEST_DEF, kOrdtestHeader);
}

}  // namespace
