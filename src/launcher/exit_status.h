// The installer's exit statuses, for the scripts that run it. When the setup
// program ran, its own status is passed on instead (it may be any number).
#pragma once

namespace pressor::launcher {

inline constexpr int kExitOk = 0;         // done; also: cancelled before the start
inline constexpr int kExitFailed = 1;     // the expansion failed twice; an option's work failed
inline constexpr int kExitUsage = 2;      // an unknown option
inline constexpr int kExitNoPayload = 3;  // the file carries no installer payload
inline constexpr int kExitSetupNotStarted = 4;  // the setup program could not be started
inline constexpr int kExitTempDir = 5;          // C:\temp unsafe, or missing and not made
// A close signal (SIGINT, SIGHUP, SIGTERM) ended the run: 128 + its number,
// as a shell reports a program that a signal ended.
inline constexpr int kExitSignalBase = 128;

}  // namespace pressor::launcher
