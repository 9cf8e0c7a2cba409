// Win32 path names: parsing against a current directory and formatting back.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace ntcompat {

// An absolute Win32 path: a drive and its components below the root, with "." and ".."
// already resolved.
struct Win32Path {
  char drive = 'C';
  std::vector<std::string> components;

  std::string Format() const;  // "C:\A\B", or "C:\" for the root
};

// The longest component NT accepts, and the longest full path (MAX_PATH without the NUL).
inline constexpr size_t kMaxComponent = 255;
inline constexpr size_t kMaxFullPath = MAX_PATH - 1;

enum class Wildcards { Refused, AllowedInLast };

// Parses `path` as Win32 does: '/' counts as '\', a path without a drive takes the drive of
// `currentDirectory`, a drive-relative "D:name" starts at the current directory when it is
// on that drive and at the drive's root otherwise, ".." never climbs above the root, and
// trailing dots and blanks of a component are dropped. Returns a Win32 error, 0 on success.
DWORD ParseWin32Path(std::string_view path, const Win32Path &currentDirectory, Win32Path &out,
                     Wildcards wildcards = Wildcards::Refused);

// True for the ASCII letters only; NT's case folding of other characters is not modelled.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace ntcompat
