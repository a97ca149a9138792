#pragma once

// The program's version data: 0.6.2, a release (non-release number 0).
namespace AppVersion {
inline constexpr int MajorVersion = 0;
inline constexpr int MinorVersion = 6;
inline constexpr int BugVersion = 2;
inline constexpr int NonReleaseVersion = 0;
inline constexpr const char* ShortVersion = "0.6.2";
} // namespace AppVersion
