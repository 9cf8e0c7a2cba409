// The configuration step of a fresh installation: the pop-up and its waits, the default
// settings of every server component written in order, the registration and setup records,
// then the program group.
#include <setupstf.h>

#include "configuration.h"

namespace {

// The writers' messages have no owner; the records' messages are the frame's. Each failure
// leaves the installation incomplete.
void ShowConfigFailure(HWND owner, const char *text, bool &complete) {
  complete = false;
  MessageBoxA(owner, text, nullptr, MB_OK | MB_ICONERROR);
}

const int kInitialWaits = 5;
const DWORD kInitialWaitMs = 1000;

}  // namespace

bool InstallConfiguration() {
  const char *installPath = setupRun.setup.InstallPath;
  bool complete = true;

  // 1. The pop-up, owned by the frame.
  PleaseWaitPopup popup = {};
  OpenPleaseWait(setupRun.frame, IDD_INSTALLING_CONFIG, &popup);

  // 2. The wait cursor; its handle comes back in step 13.
  HCURSOR previousCursor = HShowWaitCursor();

  // 3. Five waits of a second with the pop-up kept painted, then one more drain.
  for (int i = 0; i < kInitialWaits; ++i) {
    PumpMessages();
    OsThreadSleep(kInitialWaitMs);
  }
  PumpMessages();

  // 4. The default records, the cache's directory inside the installation directory.
  ScsiParameters scsiParameters;
  FillScsiParameters(&scsiParameters);
  SystemConfig systemConfig;
  FillSystemConfig(&systemConfig);
  CacheConfig cacheConfig;
  FillCacheConfig(&cacheConfig);
  BOOL cacheDirectoryFits = SetCacheDirectory(&cacheConfig, installPath);
  RpcConfig rpcConfig;
  FillRpcConfig(&rpcConfig);
  SmbConfig smbConfig;
  FillSmbConfig(&smbConfig);

  // 5. The SCSI driver service.
  PumpMessages();
  if (WriteScsiDriverConfig(&scsiParameters) != OS_OK) {
    ShowConfigFailure(nullptr, "Unable to set SCSI driver configuration", complete);
  }

  // 6. The cache. A directory that would not fit its field is never written cut short.
  PumpMessages();
  if (!cacheDirectoryFits || WriteCacheConfig(&cacheConfig) != OS_OK) {
    ShowConfigFailure(nullptr, "Unable to set cache configuration", complete);
  }

  // 7. The system.
  PumpMessages();
  if (WriteSystemConfig(&systemConfig) != OS_OK) {
    ShowConfigFailure(nullptr, "Unable to set system configuration", complete);
  }

  // 8. The database, set up here from the installation directory.
  PumpMessages();
  DatabaseConfig databaseConfig;
  if (!FillDatabaseConfig(&databaseConfig, installPath) || WriteDatabaseConfig(&databaseConfig) != OS_OK) {
    ShowConfigFailure(nullptr, "Unable to set database configuration", complete);
  }

  // 9. The RPC end points.
  PumpMessages();
  if (WriteRpcConfig(&rpcConfig) != OS_OK) {
    ShowConfigFailure(nullptr, "Unable to set RPC configuration", complete);
  }

  // 10. The SMB file service: the records and the group follow only when it is written.
  PumpMessages();
  OsStatus smbStatus = WriteSmbConfig(&smbConfig);
  if (smbStatus != OS_OK) {
    ShowConfigFailure(nullptr, "Unable to set SMB configuration", complete);
  }

  // 11. The registration record.
  PumpMessages();
  SysStatus registrationStatus = 0;
  if (smbStatus == OS_OK) {
    registrationStatus = SysRegInstall(&setupRun.registration);
    if (registrationStatus != 0) {
      ShowConfigFailure(setupRun.frame, "Unable to set registration information.", complete);
    }
  }

  // 12. The setup record, and the program group once it is saved.
  PumpMessages();
  if (smbStatus == OS_OK && registrationStatus == 0) {
    if (SysSetupSet(&setupRun.setup) != 0) {
      ShowConfigFailure(setupRun.frame, "Unable to save setup information.", complete);
    } else {
      CreateProgramGroup();
    }
  }

  // 13. The pop-up closed and the cursor given back.
  ClosePleaseWait(&popup);
  RestoreCursor(previousCursor);
  return complete;
}
