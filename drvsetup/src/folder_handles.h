#pragma once
// Files and folders reached through the handle of the folder that holds them:
// opened relative to it without following links, named by the final path the
// system gives for the handle. Every operation here reports how it ended as a
// Status; the texts are made by the callers.
#include <windows.h>

#include <string>
#include <vector>

#include "scoped_handle.h"
#include "win_declarations.h"

namespace drvsetup {

// The native calls of this layer, replaceable by tests through NativeCallsScope:
// Wine opens a link's target whatever the options say, so only the options
// passed show whether an open would follow a link on Windows.
struct NativeCalls {
  decltype(&NtCreateFile) create_file = NtCreateFile;
};

// The calls this layer makes.
NativeCalls& CurrentNativeCalls();

// Puts `calls` in place for its lifetime and the previous calls back after.
class NativeCallsScope {
 public:
  explicit NativeCallsScope(const NativeCalls& calls) : saved_(CurrentNativeCalls()) { CurrentNativeCalls() = calls; }
  ~NativeCallsScope() { CurrentNativeCalls() = saved_; }
  NativeCallsScope(const NativeCallsScope&) = delete;
  NativeCallsScope& operator=(const NativeCallsScope&) = delete;

 private:
  NativeCalls saved_;
};

// The system error that the native status `status` stands for (0 for
// success): the one place where native statuses become system errors.
DWORD ErrorOfStatus(NTSTATUS status);

// How one operation ended: 0 or the system error that stopped it, and the
// entry it concerned (a name inside a folder or a path), for the error text.
struct Status {
  DWORD error = 0;
  std::wstring entry;

  bool Ok() const { return error == 0; }
  // Nothing at the name, or no folder on the way to it.
  bool Missing() const { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }
};

// An entry opened (or created) inside a folder, or the status that kept it closed.
struct Opened {
  win::ScopedHandle handle;  // empty unless status.Ok()
  Status status;             // status.entry: the name asked for
  bool created = false;      // the call made the entry
};

// Each opens `name` inside the folder `parent` (a relative name) with `access`
// and `share`, never following a link where the system can open one as itself.
// Without delete in `share`, the entry can be neither renamed nor removed while
// the handle lives.
Opened OpenFolderIn(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG share);
Opened OpenFileIn(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG share);
// Whatever is at `name`: a file, a folder or a link (opened as itself).
Opened OpenEntryIn(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG share);
// A new folder, created and opened in one call with `security` (nothing may be
// at the name: else ERROR_ALREADY_EXISTS).
Opened CreateFolderIn(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      SECURITY_DESCRIPTOR* security);
// A new file, created and opened in one call, shared with nobody (nothing may
// be at the name: else ERROR_ALREADY_EXISTS).
Opened CreateFileIn(HANDLE parent, const std::wstring& name, ACCESS_MASK access);

// Returns the path the system gives for `handle` (normalised, drive form
// without the "\\?\" prefix when it has a drive letter), or empty when it gives none.
std::wstring FinalPathOf(HANDLE handle);

// True when `child`, opened as `name` inside the folder `parent`, is that
// entry and not whatever a link there points to: a system that opens a link's
// target (Wine does) names the target's place, on the same volume or another.
bool IsEntryOf(HANDLE child, HANDLE parent, const std::wstring& name);

// Which file a handle is open on: its volume and its file index there.
struct FileIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `handle` is open on, and how many names (hard
// links) it has; `names` is 0 when the system cannot tell.
struct FileFacts {
  FileIdentity identity;
  DWORD names = 0;
};
FileFacts FactsOf(HANDLE handle);

// True when `entry` is a link (a reparse point) or its attributes cannot be
// read; `attributes`, when given, receives them (INVALID_FILE_ATTRIBUTES when unknown).
bool IsLink(HANDLE entry, DWORD* attributes = nullptr);

// A folder's path split where it is built: the folder that holds it and its
// own name. Final backslashes are ignored; a drive's root keeps its backslash.
struct PathParts {
  std::wstring folder;  // "." for a bare name
  std::wstring name;
};
PathParts SplitLast(const std::wstring& path);

// `path` without final backslashes (a drive's root keeps its one).
std::wstring WithoutFinalBackslash(std::wstring path);

// A folder held open together with every folder above it (up to the drive's
// root), none of them sharing delete, so no folder on its path can be renamed
// or removed while this lives. (Windows also refuses to rename a folder with an
// open file below it; Wine does not, which is why the folders above are held
// one by one.) Each folder is opened relative to the one above it and checked
// to be that entry.
class HeldPath {
 public:
  // Opens `folder` (a path the user may have given through links: its final
  // path is what gets held). The status names `folder` on failure.
  Status Open(const std::wstring& folder);
  HANDLE Folder() const { return chain_.empty() ? nullptr : chain_.back().get(); }
  // The folder's final path, without a final backslash.
  const std::wstring& Path() const { return path_; }

 private:
  std::vector<win::ScopedHandle> chain_;
  std::wstring path_;
};

// Raises the "cannot remove" file-system error for the entry `status` names, with its error.
[[noreturn]] void ThrowRemoveError(const Status& status);

}  // namespace drvsetup
