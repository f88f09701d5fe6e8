#include "entry.h"

#include <windows.h>
#include <conio.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>

#include "driver.h"
#include "framework/framework.h"
#include "payload.h"

namespace drvsetup {
namespace {

constexpr int kEscape = 27;

void Print(const char* text) { std::fputs(text, stdout); }

// Returns one key press, unbuffered and unechoed, lower-cased for ASCII
// letters; EOF when there is no console to read from.
int ReadKey() {
  std::fflush(stdout);
  int key = _getch();
  return key >= 'A' && key <= 'Z' ? key + ('a' - 'A') : key;
}

bool IsPrintable(int key) { return key >= 0x20 && key < 0x7F; }

// Steps after the console test and the framework start-up.
int RunSteps(int argc, char** argv, bool pause) {
  Print("Ruvex Driver Installer & Uninstaller 1.2.0.0 - installs and removes the AMD Tools Driver\n");
  Print("Downloads and updates: https://tools.ruvex.example/drvsetup\n\n");

  bool install = false, uninstall = false, help = false;
  CLI::App app{"", ""};
  app.set_help_flag();
  app.add_flag("-i,--install", install, "");
  app.add_flag("-u,--uninstall", uninstall, "");
  app.add_flag("-h,--help", help, "");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    std::fflush(stdout);
    return app.exit(e);
  }

  if (help) {
    PrintUsage();
  } else {
    if (argc == 1) {
      PrintUsage();
      RunInteractivePrompt(install, uninstall);
    }
    // The last action's folder, held until it is removed through what it holds.
    std::optional<WorkFolder> work;
    if (install) {
      work.emplace(InstallDriver());
      Print("AMD Tools Driver has been installed successfully\n\n");
      Print(
          "** IMPORTANT **: Once you are finished with flashing, make sure to uninstall the Ruvex drivers using "
          "this utility.\n");
    }
    if (uninstall) {
      if (work) work->Remove();
      work.emplace(UninstallDriver());
      Print("AMD Tools Driver has been uninstalled successfully\n");
    }
    if (work)
      work->Remove();
    else
      RemoveWorkFolder();
  }
  if (pause) WaitForKeyAtExit();
  std::fflush(stdout);
  return 0;
}

}  // namespace

int RunReportingFailures(const std::function<int()>& steps) {
  try {
    return steps();
  } catch (const std::exception& e) {
    // The text goes in as an argument: tool output inside it is never a format.
    std::fputs("Error: ", stdout);
    std::fputs(e.what(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    return kExitActionFailed;
  } catch (...) {
    std::fputs("Caught unknown exception.\n", stdout);
    std::fflush(stdout);
    return kExitUnknownFailure;
  }
}

void PrintUsage() {
  Print("Usage: drvsetup.exe [OPTIONS]\n\n");
  Print("Options:\n");
  Print("-h, --help                   Print this help message and exit\n");
  Print("-i, --install                Installs the Ruvex Driver on this system\n");
  Print("-u, --uninstall              Removes the Ruvex Driver from this system\n");
  Print("\nWhen called without arguments, this program will prompt whether to install or uninstall the driver");
  Print("\n\n");
}

void RunInteractivePrompt(bool& install, bool& uninstall) {
  Print("*********** Interactive mode started ***********\n\n");
  Print("[I]   Install the Ruvex Driver\n");
  Print("[U]   Uninstall the Ruvex Driver\n");
  Print("[Q]   Exit this program without any action\n\n");
  while (true) {
    Print("Command: ");
    int key = ReadKey();
    if (key == EOF) {
      // Without a console every read fails at once; asking again would loop
      // forever, so no answer counts as "no action".
      Print("\n");
      return;
    }
    if (IsPrintable(key)) std::printf("%c\n", key);
    if (key == 'i') {
      install = true;
      return;
    }
    if (key == 'u') {
      uninstall = true;
      return;
    }
    if (key == 'q' || key == kEscape) return;
    Print("Unknown command\n");
  }
}

void WaitForKeyAtExit() {
  Print("\nPress any key to continue");
  ReadKey();
  Print("\n");
}

bool OwnsFreshConsole() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return false;
  return info.dwCursorPosition.X == 0 && info.dwCursorPosition.Y == 0;
}

int RunDrvsetup(int argc, char** argv) {
  bool pause = OwnsFreshConsole();
  HMODULE module = GetModuleHandleW(nullptr);
  if (module == nullptr) return 1;
  if (!framework::StartUp(module, nullptr, GetCommandLineW(), 0)) {
    std::fputws(L"Fatal Error: MFC initialization failed\n", stdout);
    return 1;
  }
  return RunReportingFailures([&] { return RunSteps(argc, argv, pause); });
}

}  // namespace drvsetup
