#pragma once
// The console entry: start-up, options, interactive prompt, actions, exit code.
#include <functional>

namespace drvsetup {

// Exit codes besides 0 (done), 1 (start-up failed) and the option parser's own.
inline constexpr int kExitActionFailed = 2;    // "Error: ..." printed: an action or the folder removal failed
inline constexpr int kExitUnknownFailure = 3;  // "Caught unknown exception." printed

// Runs `steps` and returns their exit code; any exception leaving them is
// reported on standard output instead: a standard one as "Error: TEXT" with
// kExitActionFailed, anything else as "Caught unknown exception." with
// kExitUnknownFailure.
int RunReportingFailures(const std::function<int()>& steps);

// Prints the fixed usage text.
void PrintUsage();

// Shows the menu and reads keys until one picks an action or quits; sets at
// most one of the two flags.
void RunInteractivePrompt(bool& install, bool& uninstall);

// Prints "\nPress any key to continue", waits for one key, prints "\n".
void WaitForKeyAtExit();

// Returns true when standard output is a console whose cursor is still at the
// top-left corner, that is, a console window the program got for itself.
bool OwnsFreshConsole();

// The whole run from the process's arguments; returns the exit code.
int RunDrvsetup(int argc, char** argv);

}  // namespace drvsetup
