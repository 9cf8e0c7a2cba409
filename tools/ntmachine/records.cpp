// The setup and registration records as the product reads them, through SVCBASE.DLL: what
// setup will find on its next run, for a script that must decide whether to start it.
#include <svcbase.h>

#include <cstdio>

#include "ntmachine.h"

namespace ntmachine {

namespace {

// NAME=VALUE, the value as a terminal may show it; a name of the record is never escaped.
void PrintField(const char *name, const char *value) {
  std::printf("%s=%s\n", name, Printable(value).c_str());
}

}  // namespace

int RunSetupShow(const Arguments &arguments) {
  if (!arguments.empty()) return ReportUsageError("setup show takes no arguments");
  std::string libraryPath;
  if (!LibraryBesideTool(libraryPath)) return ReportWin32Failure("find SVCBASE.DLL");
  Library library(libraryPath);
  if (library.Get() == nullptr) return ReportWin32Failure("load " + libraryPath);
  auto setupGet = reinterpret_cast<decltype(&SysSetupGet)>(
      GetProcAddress(library.Get(), MAKEINTRESOURCEA(SVCBASE_ORDINAL_SysSetupGet)));
  auto regGet = reinterpret_cast<decltype(&SysRegGet)>(
      GetProcAddress(library.Get(), MAKEINTRESOURCEA(SVCBASE_ORDINAL_SysRegGet)));
  if (setupGet == nullptr || regGet == nullptr) {
    return ReportWin32Failure("find SysSetupGet and SysRegGet in " + libraryPath);
  }

  // Setup tells a fresh machine from an installed one by this call alone, so no record is an
  // answer, not a failure.
  SysSetupRecord setup{};
  SysStatus status = setupGet(&setup);
  if (status == SYS_ERR_CFG_KEYOPEN) {
    std::printf("no setup record: Rovanta is not installed on this machine\n");
    return kSucceeded;
  }
  if (status != 0) {
    return ReportFailure("setup show", "the setup record " SYS_SETUP_KEY " cannot be read (" +
                                           std::to_string(status) + ")");
  }
  SysRegRecord registration{};
  status = regGet(&registration);
  if (status != 0) {
    return ReportFailure("setup show", "the registration record " SYS_REG_KEY " cannot be read (" +
                                           std::to_string(status) + ")");
  }
  PrintField("InstallPath", setup.InstallPath);
  PrintField("Version", setup.Version);
  PrintField("CustomerName", registration.CustomerName);
  PrintField("Organization", registration.Organization);
  return kSucceeded;
}

}  // namespace ntmachine
