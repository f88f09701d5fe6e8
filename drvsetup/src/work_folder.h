#pragma once
// The work folder of one action: made by this run, held open from its creation
// until the last program started from it has ended, and the only way to reach
// what is inside it.
#include <windows.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "folder_handles.h"
#include "scoped_handle.h"

namespace drvsetup {

inline constexpr wchar_t kWorkFolderName[] = L"Ruvex.ZKT";
inline constexpr std::size_t kTempPathCapacity = 1024;

// Returns the user's temporary folder as the system reports it, ending in a
// backslash; raises std::runtime_error "Temporary folder path too long" when
// the system's path does not fit kTempPathCapacity (or the system refuses it as
// too long), and "Temporary folder not found" when it reports none, so the
// path is never relative. The work folder's path starts here and nowhere else.
std::wstring TemporaryFolderPath();

// Returns TemporaryFolderPath() followed by "Ruvex.ZKT\".
std::wstring GetWorkFolderPath();

// One file the program carries (written from its resources or unpacked from
// its archive) and the SHA-256 of its bytes, recorded when the program was built.
struct CarriedFile {
  const wchar_t* name;
  const char* sha256;  // 64 lower-case hexadecimal digits
};

// The files this program carries; each build of the program defines it.
std::span<const CarriedFile> CarriedFiles();

// Creates `name` inside the folder `parent` in one
// call that also opens it, with an access list for Administrators and SYSTEM
// only, and checks it on that handle (CheckWorkFolder). Raises
// std::runtime_error: "Work folder already exists and was not created by this
// run" when anything is at that name, "Work folder cannot be created (REASON)"
// for another failure, or the refusals of CheckWorkFolder.
win::ScopedHandle CreateWorkFolderIn(HANDLE parent, const std::wstring& name);

// Raises std::runtime_error unless `folder` is a plain folder (no link, no
// file) that is the entry `name` of the folder `parent` (IsEntryOf), owned by
// Administrators or SYSTEM: "Work folder is not a plain folder", "Work folder
// is not where it was created", "Work folder is not owned by Administrators or
// SYSTEM". The owner is not asked where the system keeps no owners
// (SystemKeepsFileOwners).
void CheckWorkFolder(HANDLE folder, HANDLE parent, const std::wstring& name);

// True for the Administrators group and the SYSTEM account.
bool IsTrustedOwner(PSID owner);

// True when `handle`'s owner is one IsTrustedOwner accepts.
bool HasTrustedOwner(HANDLE handle);

// False under Wine, which keeps no owner for a file: it reports the user for
// every file and refuses to set another, so asking could only refuse every folder.
bool SystemKeepsFileOwners();

// The work folder of one action. Nothing else computes its path: files are
// written, checked and started through the handles it holds.
class WorkFolder {
 public:
  // Holds the temporary folder (HeldPath), removes what an earlier run left at
  // the work folder's place in it (RemoveEntryOf), then creates the folder anew
  // there (CreateWorkFolderIn). `carried` lists the files that may be written,
  // unpacked and run, with their digests. Raises the errors of those steps;
  // a temporary folder that cannot be held is "Work folder cannot be created
  // (REASON)" when it is missing, the removal's error otherwise.
  static WorkFolder Create(std::span<const CarriedFile> carried);

  WorkFolder(WorkFolder&&) = default;
  WorkFolder& operator=(WorkFolder&&) = default;

  // The folder's final path, as the system names the held handle, with a final backslash.
  const std::wstring& Path() const { return path_; }
  HANDLE Handle() const { return folder_.get(); }

  // Writes resource `id` as the new file `name` (nothing may be there yet),
  // then holds and checks it (Hold). Raises the texts of ExtractResourceToFile.
  void WriteResource(int id, const std::wstring& name);

  // Opens `name` for reading without write or delete sharing and keeps it open
  // while this object lives; checks that it is this folder's own entry, that
  // it has no other name, and that its bytes, read on that handle, have the
  // recorded digest. Raises std::runtime_error: `missing` when there is no
  // such file, "NAME in the work folder is not the file this program carries"
  // (a name not carried, other bytes, or a link), "NAME in the work folder has
  // more than one name" or "NAME in the work folder cannot be opened (REASON)".
  void Hold(const std::wstring& name, const std::string& missing);

  // Holds every carried file (Hold); raises "File extraction failed" when one
  // is missing.
  void HoldAll();

  // Holds `program` (a missing one gives "Create process failed"), checks
  // every held file again (CheckHeldFiles) and runs the program with
  // RunProcessCaptured by the path the system gives for the held file;
  // returns its exit code.
  DWORD Run(const std::wstring& program, const std::wstring& parameters, std::wstring& output);

  // Checks on each held handle that the file is still this folder's own entry
  // and has no other name (one made since it was held would show here); raises
  // the texts of Hold. Called before a program starts and before an action
  // reports success.
  void CheckHeldFiles() const;

  // Removes the folder through the folders this object holds, never through
  // its path found again: the files are let go, the folder is opened again at
  // once relative to the held temporary folder, checked to be the folder made
  // and removed with everything in it (RemoveOpenedEntry). Raises the
  // removal's errors, "Work folder is not where it was created" when another
  // entry (or none) is at its name, and "Work folder could not be removed"
  // when it is still there afterwards. The object holds nothing afterwards.
  void Remove();

 private:
  WorkFolder() = default;
  HANDLE Held(const std::wstring& name) const;

  std::span<const CarriedFile> carried_;
  HeldPath temporary_;
  win::ScopedHandle folder_;
  FileIdentity identity_;  // of the folder made
  std::wstring path_;
  std::vector<std::pair<std::wstring, win::ScopedHandle>> held_;  // closed before the folder
};

}  // namespace drvsetup
