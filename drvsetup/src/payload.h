#pragma once
// The carried extractor and archive: written from the program's own resources
// into the work folder and unpacked there.
#include <string>

namespace drvsetup {

inline constexpr int kExtractorResource = 101;  // written as unrar.exe
inline constexpr int kArchiveResource = 102;    // written as files.rar
inline constexpr std::size_t kTempPathCapacity = 1024;

// Returns the user's temporary folder followed by "Ruvex.ZKT\"; raises
// std::runtime_error when the system reports no temporary folder or one that
// does not fit kTempPathCapacity, so the path is never relative.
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

// Recreates the work folder, writes unrar.exe and files.rar into it and runs
// the extractor there. Raises the errors above, those of RunProcessCaptured,
// or "File extraction failed" when the extractor exits non-zero.
void ExtractPayload();

}  // namespace drvsetup
