#pragma once
// The carried extractor and archive: written from the program's own resources
// into the work folder and unpacked there.
#include <string>

#include "scoped_handle.h"

namespace drvsetup {

inline constexpr int kExtractorResource = 101;  // written as unrar.exe
inline constexpr int kArchiveResource = 102;    // written as files.rar
inline constexpr std::size_t kTempPathCapacity = 1024;

// Returns the user's temporary folder followed by "Ruvex.ZKT\"; raises
// std::runtime_error "Temporary folder path too long" when the system's path
// does not fit kTempPathCapacity (or the system refuses it as too long), and
// "Temporary folder not found" when it reports none, so the path is never relative.
std::wstring GetWorkFolderPath();

// Removes the work folder and everything in it; a missing folder is no
// failure. Raises std::filesystem::filesystem_error for anything that cannot be removed.
void RemoveWorkFolder();

// Removes `path` and, if it is a folder, its content depth-first. A junction or
// symbolic link inside is removed as a link: what it points to is never
// entered. A missing path is no failure; a read-only file is made writable
// first. Raises std::filesystem::filesystem_error naming the entry that cannot be removed.
void RemoveTree(const std::wstring& path);

// Writes the RT_RCDATA resource `id` of the program (language neutral or US
// English) to `path`, replacing any file there. Raises std::runtime_error:
// "Module handle not found", "Resource not found", "Resource loading failed",
// "Resource locking failed", or "File extraction failed (REASON)" with the
// platform's description of the file error.
void ExtractResourceToFile(int id, const std::wstring& path);

// Creates `folder` (no trailing backslash needed) as a new folder that only
// Administrators and SYSTEM may use, and returns it opened without delete
// sharing, so it can be neither renamed nor replaced while the handle lives.
// Raises std::runtime_error: "Work folder already exists and was not created
// by this run" when anything (a folder, file or link) is already there, "Work
// folder cannot be created (REASON)" for any other failure, and "Work folder is
// not a plain folder" when what was opened is a link or no folder at all.
win::ScopedHandle CreateWorkFolder(const std::wstring& folder);

// Returns true when `folder` is open on a folder that is no link (no reparse point).
bool IsPlainFolder(HANDLE folder);

// Removes the work folder, creates it anew (CreateWorkFolder), writes
// unrar.exe and files.rar into it and runs the extractor there, holding the
// folder open throughout. Raises the errors above, those of RunProcessCaptured,
// or "File extraction failed" when the extractor exits non-zero.
void ExtractPayload();

}  // namespace drvsetup
