#include "payload.h"

#include <windows.h>

#include <stdexcept>

#include "folder_handles.h"
#include "framework/framework.h"
#include "messages.h"
#include "process_runner.h"
#include "removal.h"

namespace drvsetup {

void RemoveWorkFolder() { RemoveTree(GetWorkFolderPath()); }

void RemoveTree(const std::wstring& path) {
  PathParts parts = SplitLast(path);
  // The folder that holds the entry may itself be reached through links: it is
  // the user's. It and the folders above it are held while the entry is walked.
  HeldPath parent;
  if (Status held = parent.Open(parts.folder); !held.Ok()) {
    if (held.Missing()) return;
    ThrowRemoveError({.error = held.error, .entry = path});
  }
  RemoveEntryOf(parent.Folder(), parent.Path(), parts.name);
}

ResourceBytes LoadResourceBytes(int id) {
  HMODULE module = GetModuleHandleW(nullptr);
  if (module == nullptr) throw std::runtime_error(messages::kModuleNotFound);
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (resource == nullptr) throw std::runtime_error(messages::kResourceNotFound);
  DWORD size = SizeofResource(module, resource);
  HGLOBAL loaded = LoadResource(module, resource);
  if (loaded == nullptr) throw std::runtime_error(messages::kResourceNotLoaded);
  const void* bytes = LockResource(loaded);
  if (bytes == nullptr) throw std::runtime_error(messages::kResourceNotLocked);
  return {bytes, size};
}

void ExtractResourceToFile(int id, const std::wstring& path) {
  ResourceBytes bytes = LoadResourceBytes(id);
  DeleteFileW(path.c_str());
  try {
    framework::File file;
    file.Open(path, framework::File::kModeCreate | framework::File::kModeWrite | framework::File::kShareExclusive);
    file.Write(bytes.data, bytes.size);
    file.Close();
  } catch (const framework::FileError& e) {
    throw std::runtime_error(messages::WithReason(messages::kExtractionFailed, e.OsError()));
  }
}

WorkFolder ExtractPayload(std::span<const CarriedFile> carried) {
  WorkFolder work = WorkFolder::Create(carried);
  work.WriteResource(kExtractorResource, L"unrar.exe");
  work.WriteResource(kArchiveResource, L"files.rar");
  std::wstring output;
  if (work.Run(L"unrar.exe", L"-o+ x files.rar", output) != 0) throw std::runtime_error(messages::kExtractionFailed);
  work.HoldAll();
  return work;
}

}  // namespace drvsetup
