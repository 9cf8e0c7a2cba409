// The supported-hardware list: its checksum, its sealing, and the device lookup. Every call
// opens the file, reads it and closes it again, so an edited and resealed list counts from
// the next call on; nothing is cached.
#include <string.h>

#include "hostkit_calls.h"

namespace svcbase {

namespace {

constexpr int32_t kFirstRecord = 4;
constexpr uint8_t kFromStart = 0;

uint32_t FromLittleEndian(const uint8_t bytes[4]) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The start value multiplied by every byte of every whole record, the file left at its
// first record. A read that fails ends the records as the end of the file does. False only
// when the file cannot be positioned, which would checksum the wrong bytes.
bool ComputeChecksum(OsFileHandle file, uint32_t &checksum) {
  if (hostkit.OsFileSeek(file, kFirstRecord, kFromStart, nullptr) != OS_OK) return false;
  uint32_t value = SYS_HDW_CHECKSUM_START;
  // Once the product is 0 it stays 0, so the rest of the file need not be read.
  while (value != 0) {
    uint8_t record[SYS_HDW_RECORD_SIZE];
    uint32_t read = 0;
    hostkit.OsFileReadv(file, record, sizeof record, &read);
    if (read != sizeof record) break;
    for (uint8_t byte : record) value *= byte;
  }
  if (hostkit.OsFileSeek(file, kFirstRecord, kFromStart, nullptr) != OS_OK) return false;
  checksum = value;
  return true;
}

// Opens the library's own list and checks its seal; on success the file is open and at its
// first record.
SysStatus OpenCheckedList(OsFileHandle &file) {
  if (listPath[0] == '\0') return SYS_ERR_DEVFILE_OPEN;  // refused at load, see dllmain.cpp
  if (hostkit.OsFileOpen(listPath, OS_FILE_READ, &file) != OS_OK) return SYS_ERR_DEVFILE_OPEN;
  uint8_t stored[4];
  uint32_t checksum = 0;
  if (hostkit.OsFileRead(file, stored, sizeof stored) != OS_OK ||
      !ComputeChecksum(file, checksum) || checksum != FromLittleEndian(stored)) {
    hostkit.OsFileClose(file);
    return SYS_ERR_DEVFILE_CHECKSUM;
  }
  return OS_OK;
}

// A record's name is a prefix: it matches every device name that begins with it.
SysStatus FindDevice(const char *deviceName) {
  if (deviceName == nullptr) return SYS_ERR_DEVICE_NOTFOUND;
  OsFileHandle file;
  if (OpenCheckedList(file) != OS_OK) return SYS_ERR_DEVICE_NOTFOUND;
  SysStatus result = SYS_ERR_DEVICE_NOTFOUND;
  for (;;) {
    char record[SYS_HDW_RECORD_SIZE];
    uint32_t read = 0;
    hostkit.OsFileReadv(file, record, sizeof record, &read);
    if (read != sizeof record) break;
    // A name that fills its 33 bytes without a NUL is outside the format: it is compared
    // over those 33 bytes and never into the type code after them. Only such records can
    // make a list without zero bytes, whose checksum is not 0, list anything.
    size_t length = strnlen(record, SYS_HDW_DEVICE_NAME_SIZE);
    // Stops at the caller's NUL, which differs from every character of the record's name.
    if (_strnicmp(deviceName, record, length) == 0) {
      result = OS_OK;
      break;
    }
  }
  hostkit.OsFileClose(file);
  return result;
}

}  // namespace

}  // namespace svcbase

using namespace svcbase;

SVCBASE_API SysStatus SysHdwRegisterDrive(const char *deviceName) { return FindDevice(deviceName); }

SVCBASE_API SysStatus SysHdwRegisterJuke(const char *deviceName, uint16_t count) {
  return FindDevice(deviceName);
}

SVCBASE_API SysStatus SysHdwSetDevFileCheckSum(const char *path) {
  OsFileHandle file;
  if (path == nullptr || hostkit.OsFileOpen(path, OS_FILE_READ | OS_FILE_WRITE, &file) != OS_OK) {
    return SYS_ERR_DEVFILE_OPEN;
  }
  SysStatus status = SYS_ERR_DEVFILE_CHECKSUM;
  uint32_t checksum = 0;
  if (ComputeChecksum(file, checksum) && hostkit.OsFileSeek(file, 0, kFromStart, nullptr) == OS_OK) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(checksum), static_cast<uint8_t>(checksum >> 8),
                              static_cast<uint8_t>(checksum >> 16),
                              static_cast<uint8_t>(checksum >> 24)};
    if (hostkit.OsFileWrite(file, bytes, sizeof bytes) == OS_OK) status = OS_OK;
  }
  hostkit.OsFileClose(file);
  return status;
}
