#pragma once
// Files and folders reached through the handle of the folder that holds them:
// opened relative to it without following links, named by the final path the
// system gives for the handle, and removed by handle.
#include <windows.h>

#include <string>
#include <vector>

#include "scoped_handle.h"
#include "win_declarations.h"

namespace drvsetup {

// Returns the path the system gives for `handle` (normalised, drive form
// without the "\\?\" prefix when it has a drive letter), or empty when it gives none.
std::wstring FinalPathOf(HANDLE handle);

// Opens or creates `name` inside the folder `parent` (a relative name; a link
// is opened as itself where the system can) with `access`, `share` and the
// NtCreateFile `disposition`; `options` are added to the defaults (for
// instance FILE_DIRECTORY_FILE), `security` goes to a created entry, and
// `information` receives what the call did (FILE_CREATED...). Without delete in
// `share`, the entry can be neither renamed nor removed while the handle lives.
// Returns an empty handle and sets `status` on failure.
win::ScopedHandle OpenRelative(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG share,
                               ULONG disposition, ULONG options, NTSTATUS& status, void* security = nullptr,
                               ULONG_PTR* information = nullptr);

// True when `child`, opened as `name` inside the folder `parent`, is that
// entry and not whatever a link there points to: a system that opens a link's
// target (Wine does) names the target's place, on the same volume or another.
bool IsEntryOf(HANDLE child, HANDLE parent, const std::wstring& name);

// Removes the entry `name` of the folder `parent` (`parent_path` names it in errors)
// and, for a folder, everything in it, depth first. Every entry is opened
// without following links and removed by its handle; a link is removed as
// itself and never entered; an entry that opens as something other than itself
// is left alone and reported. A read-only file is made writable on its own
// handle, and its attribute is put back when other names of the same file
// remain. A missing entry is no failure. Raises
// std::filesystem::filesystem_error ("cannot remove") naming the entry.
void RemoveEntryOf(HANDLE parent, const std::wstring& parent_path, const std::wstring& name);

// A folder held open together with every folder above it (up to the drive's
// root), none of them sharing delete, so no folder on its path can be renamed
// or removed while this lives. (Windows also refuses to rename a folder with an
// open file below it; Wine does not, which is why the folders above are held
// one by one.) Each folder is opened relative to the one above it and checked
// to be that entry.
class HeldPath {
 public:
  // Opens `folder` (a path the user may have given through links: its final
  // path is what gets held). Returns 0, or the system error that stopped it.
  DWORD Open(const std::wstring& folder);
  HANDLE Folder() const { return chain_.empty() ? nullptr : chain_.back().get(); }
  // The folder's final path, without a final backslash.
  const std::wstring& Path() const { return path_; }

 private:
  std::vector<win::ScopedHandle> chain_;
  std::wstring path_;
};

// Raises the "cannot remove" file-system error for `path` with the system error `error`.
[[noreturn]] void ThrowRemoveError(const std::wstring& path, DWORD error);

}  // namespace drvsetup
