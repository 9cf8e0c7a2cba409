// A configuration writer that fails inside the real program: a HOSTKIT.DLL that refuses the
// cache's key stands beside INSTMAIN.EXE, the real library beside it under another name, so
// the product runs unchanged and meets the failure where the registry would give it.
#include "resource.h"
#include "setup_fixture.h"

namespace {

using namespace setupdrv_test;

using ConfigFaultTest = SetupTest;

// The golden export without one key's block, header line to blank line.
std::string WithoutKey(std::string text, const std::string &key) {
  size_t at = text.find("[" + key + "]\n");
  if (at == std::string::npos) return text;
  return text.erase(at, text.find("\n\n", at) + 2 - at);
}

// The completion notice would claim what was not done: a failed writer's message is followed
// by the notice that the installation is incomplete and what to do, and the run fails.
TEST_F(ConfigFaultTest, AFailingWriterShowsItsMessageAndTheInstallationIsIncomplete) {
  fs::copy_file(HOSTKIT_FAULT_PATH, Host("C:\\RVNTEMP\\HOSTKIT.DLL"), fs::copy_options::overwrite_existing);
  fs::copy_file(HOSTKIT_DLL_PATH, Host("C:\\RVNTEMP\\HOSTREAL.DLL"), fs::copy_options::overwrite_existing);

  // The wizard to Verify's Continue, then OK to the writer's message, then the notice.
  std::string script = FreshInstallScript("Ada Lovelace", "Analytical Engines", "C:\\RVN");
  script.insert(script.rfind("press 1\n"), "press OK\n");
  SetupResult result = RunSetup(script);
  ASSERT_EQ(result.status, static_cast<DWORD>(SETUP_EXIT_INCOMPLETE)) << result.transcript << result.err;
  EXPECT_TRUE(result.err.ends_with(
      "instmain: ended with an incomplete installation in C:\\RVN: the server's configuration could "
      "not be written; free disk space and run setup again, or remove it with "
      "C:\\RVN\\BIN\\UNINST.EXE\n"))
      << result.err;

  // The one message, no owner, the error icon, with the pop-up up; the notice after it.
  size_t message = result.transcript.find("message \"Unable to set cache configuration\" ");
  ASSERT_NE(message, std::string::npos) << result.transcript;
  std::string line = result.transcript.substr(message, result.transcript.find('\n', message) - message);
  EXPECT_NE(line.find(" icon error "), std::string::npos) << line;
  EXPECT_NE(line.find(" owner none"), std::string::npos) << line;
  EXPECT_EQ(result.transcript.find("message \"Unable to", message + 1), std::string::npos) << result.transcript;
  EXPECT_EQ(result.transcript.find("show dialog " + std::to_string(IDD_INSTALL_COMPLETE) + " "), std::string::npos);
  // The setup record was written, so a new run offers the menu: remove first, then set up.
  EXPECT_GT(result.transcript.find(
                "message \"Setup could not write the server's configuration, so the installation in "
                "C:\\\\RVN is incomplete.  Free disk space, remove the installation with "
                "C:\\\\RVN\\\\BIN\\\\UNINST.EXE, then run setup again.\" caption \"Server Installation "
                "Incomplete\" icon error buttons OK owner \"Rovanta Setup\""),
            message)
      << result.transcript;

  // Everything but the cache's key is written: the other writers, both records, the group.
  EXPECT_EQ(Export("HKEY_LOCAL_MACHINE\\Software"),
            WithoutKey(Golden("software.reg"), "HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Cache"));
  EXPECT_EQ(Export("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Devclaim"), Golden("devclaim.reg"));
}

}  // namespace
