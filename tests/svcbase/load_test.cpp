// Loading the library where HOSTKIT.DLL, or an ordinal of it, is missing: the load fails
// and says why, as NT's loader would.
#include <vector>

#include "svcbase_fixture.h"
#include "tool_process.h"

namespace {

using SvcbaseLoadTest = SvcbaseTest;

TEST_F(SvcbaseLoadTest, AMissingHostkitOrOrdinalFailsTheLoadAndSaysWhich) {
  struct Case {
    const char *what;
    const char *hostkit;  // the built file copied as HOSTKIT.DLL beside the program, or null
    int status;
    const char *out;
    const char *err;  // on the standard error, after the library's own name
  };
  const Case cases[] = {
      {"the real library", HOSTKIT_DLL_PATH, 0, "loaded\n", ""},
      {"one ordinal missing", HOSTKIT_WITHOUT_82_PATH, 1, "error 1114\n",
       ": The ordinal 82 could not be located in the dynamic link library HOSTKIT.DLL.\n"},
      {"another DLL by that name", ORDTEST_DLL_PATH, 1, "error 1114\n",
       ": The ordinal 116 could not be located in the dynamic link library HOSTKIT.DLL.\n"},
      {"no HOSTKIT.DLL", nullptr, 1, "error 1114\n",
       ": The dynamic link library HOSTKIT.DLL could not be found in the specified path.\n"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = "C:\\LOAD" + std::to_string(++n);
    CopyInto(SVCBASE_DLL_PATH, folder, "SVCBASE.DLL");
    CopyInto(LOAD_CHILD_PATH, folder, "LOADCHILD.EXE");
    if (c.hostkit != nullptr) CopyInto(c.hostkit, folder, "HOSTKIT.DLL");
#ifdef MSVCRT20_DLL_PATH
    // On Win32 the libraries import their run time, which lies beside them as in setup's
    // folder; the stand-in's loader finds its own where it was built.
    CopyInto(MSVCRT20_DLL_PATH, folder, "MSVCRT20.DLL");
#endif
    std::string host = Host(folder.c_str());
    ToolResult result = RunTool(host + "/LOADCHILD.EXE", {}, folder_, host, {"NTCOMPAT_ROOT=" + root_});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, *c.err != '\0' ? folder + "\\SVCBASE.DLL" + c.err : std::string());
  }
}

}  // namespace
