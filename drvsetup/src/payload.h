#pragma once
// The carried extractor and archive: written from the program's own resources
// into the work folder and unpacked there.
#include <windows.h>

#include <span>
#include <string>

#include "text.h"
#include "work_folder.h"

namespace drvsetup {

inline constexpr int kExtractorResource = 101;  // written as unrar.exe
inline constexpr int kArchiveResource = 102;    // written as files.rar

// Removes whatever is at the work folder's path and everything in it, with
// the walk of RemoveEntryOf (links removed as themselves, never entered); a
// missing folder is no failure. Raises its errors. For a run that made no
// folder: one that did removes it through what it holds (WorkFolder::Remove).
void RemoveWorkFolder();

// Removes `path` and, if it is a folder, its content depth-first, the same way
// (RemoveEntryOf through a handle of the folder that holds it). A missing path
// is no failure. Raises std::filesystem::filesystem_error naming the entry
// that cannot be removed.
void RemoveTree(const std::wstring& path);

// The bytes of a resource of the program, valid while the program runs.
struct ResourceBytes {
  const void* data;
  DWORD size;
};

// Returns the RT_RCDATA resource `id` of the program (language neutral or US
// English). Raises std::runtime_error: "Module handle not found", "Resource not
// found", "Resource loading failed", "Resource locking failed".
ResourceBytes LoadResourceBytes(int id);

// Writes the RT_RCDATA resource `id` to `path`, replacing any file there.
// Raises the texts of LoadResourceBytes, or "File extraction failed (REASON)"
// with the platform's description of the file error.
void ExtractResourceToFile(int id, const std::wstring& path);

// Creates the work folder anew (WorkFolder::Create), writes unrar.exe and
// files.rar into it, runs the extractor there and holds every unpacked file
// (WorkFolder::HoldAll); returns the folder, still held. Raises the errors of
// WorkFolder, those of RunProcessCaptured, or "File extraction failed" when
// the extractor exits non-zero.
WorkFolder ExtractPayload(std::span<const CarriedFile> carried = CarriedFiles());

}  // namespace drvsetup
