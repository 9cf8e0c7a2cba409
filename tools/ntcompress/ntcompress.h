// What the compressor and its tests share: the exit statuses.
#pragma once

namespace ntcompress {

inline constexpr int kSucceeded = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsageError = 2;

}  // namespace ntcompress
