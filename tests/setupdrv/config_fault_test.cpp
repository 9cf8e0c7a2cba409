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

TEST_F(ConfigFaultTest, AFailingWriterShowsItsMessageAndTheInstallStillCompletes) {
  fs::copy_file(HOSTKIT_FAULT_PATH, Host("C:\\RVNTEMP\\HOSTKIT.DLL"), fs::copy_options::overwrite_existing);
  fs::copy_file(HOSTKIT_DLL_PATH, Host("C:\\RVNTEMP\\HOSTREAL.DLL"), fs::copy_options::overwrite_existing);

  // The wizard to Verify's Continue, then OK to the writer's message, then the notice.
  std::string script = FreshInstallScript("Ada Lovelace", "Analytical Engines", "C:\\RVN");
  script.insert(script.rfind("press 1\n"), "press OK\n");
  SetupResult result = RunSetup(script);
  ASSERT_EQ(result.status, SETUP_EXIT_DONE) << result.transcript << result.err;

  // The one message, no owner, the error icon, with the pop-up up; the notice after it.
  size_t message = result.transcript.find("message \"Unable to set cache configuration\" ");
  ASSERT_NE(message, std::string::npos) << result.transcript;
  std::string line = result.transcript.substr(message, result.transcript.find('\n', message) - message);
  EXPECT_NE(line.find(" icon error "), std::string::npos) << line;
  EXPECT_NE(line.find(" owner none"), std::string::npos) << line;
  EXPECT_EQ(result.transcript.find("message \"Unable to", message + 1), std::string::npos) << result.transcript;
  EXPECT_GT(result.transcript.find("show dialog " + std::to_string(IDD_INSTALL_COMPLETE) + " "), message);

  // Everything but the cache's key is written: the other writers, both records, the group.
  EXPECT_EQ(Export("HKEY_LOCAL_MACHINE\\Software"),
            WithoutKey(Golden("software.reg"), "HKEY_LOCAL_MACHINE\\Software\\Zandrel\\Rovanta\\Cache"));
  EXPECT_EQ(Export("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Devclaim"), Golden("devclaim.reg"));
}

}  // namespace
