#pragma once
// The texts the installer's work folder and payload steps raise, printed after
// "Error: " by the top-level handler. A text with a "(REASON)" form is built
// by WithReason; one about an entry starts with the entry's name.
#include <windows.h>

#include <cstddef>
#include <string>

#include "text.h"

namespace drvsetup::messages {

inline constexpr char kTemporaryFolderTooLong[] = "Temporary folder path too long";
inline constexpr char kTemporaryFolderNotFound[] = "Temporary folder not found";
inline constexpr char kFolderExists[] = "Work folder already exists and was not created by this run";
inline constexpr char kFolderNotCreated[] = "Work folder cannot be created";
inline constexpr char kFolderNotPlain[] = "Work folder is not a plain folder";
inline constexpr char kFolderMoved[] = "Work folder is not where it was created";
inline constexpr char kFolderNotTrusted[] = "Work folder is not owned by Administrators or SYSTEM";
inline constexpr char kFolderNotRemoved[] = "Work folder could not be removed";
inline constexpr char kModuleNotFound[] = "Module handle not found";
inline constexpr char kResourceNotFound[] = "Resource not found";
inline constexpr char kResourceNotLoaded[] = "Resource loading failed";
inline constexpr char kResourceNotLocked[] = "Resource locking failed";
inline constexpr char kExtractionFailed[] = "File extraction failed";
inline constexpr char kCreateProcessFailed[] = "Create process failed";
// After the entry's name:
inline constexpr char kNotCarried[] = " in the work folder is not the file this program carries";
inline constexpr char kNotOpened[] = " in the work folder cannot be opened";
inline constexpr char kMoreNames[] = " in the work folder has more than one name";

// "TEXT (REASON)", REASON being the system's description of `error`.
inline std::string WithReason(const std::string& text, DWORD error) {
  return text + " (" + DescribeSystemError(error) + ")";
}

// "NAME TEXT" for the entry `name` of the work folder.
inline std::string AboutEntry(const std::wstring& name, const char* text) { return win::Utf8(name) + text; }

// A tree the removal refuses before it deletes anything: "PATH is more than
// LIMIT folders deep: nothing was removed", "PATH holds more than LIMIT
// entries: nothing was removed".
inline std::string TreeTooDeep(const std::wstring& path, std::size_t limit) {
  return win::Utf8(path) + " is more than " + std::to_string(limit) + " folders deep: nothing was removed";
}
inline std::string TreeTooLarge(const std::wstring& path, std::size_t limit) {
  return win::Utf8(path) + " holds more than " + std::to_string(limit) + " entries: nothing was removed";
}

}  // namespace drvsetup::messages
