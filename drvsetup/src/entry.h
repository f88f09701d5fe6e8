#pragma once
// The console entry: start-up, options, interactive prompt, actions, exit code.

namespace drvsetup {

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
