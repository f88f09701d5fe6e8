#pragma once
// The removal of whatever stands at a name inside a held folder: a bounded
// walk through handles that never follows a link.
#include <windows.h>

#include <cstddef>
#include <string>

#include "scoped_handle.h"

namespace drvsetup {

// How far a removal goes. A tree deeper or larger than this is no folder this
// program made (its own holds nine files and no folder): it is refused before
// anything in it is deleted.
inline constexpr std::size_t kRemovalMaxDepth = 64;      // folders nested, the top one counted
inline constexpr std::size_t kRemovalMaxEntries = 1000;  // files, folders and links below the top

// What the removal opens every entry with (and so what RemoveOpenedEntry needs).
inline constexpr ACCESS_MASK kRemoveAccess =
    DELETE | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

// Removes the entry `name` of the folder `parent` (`parent_path` names it in
// errors) and, for a folder, everything in it. First every folder below it is
// opened relative to the held folder that lists it, without following links
// and without delete sharing, checked to be that entry (IsEntryOf) and kept
// open, and the entries are counted; past kRemovalMaxDepth or
// kRemovalMaxEntries it stops there, with nothing deleted, raising
// std::runtime_error "PATH is more than 64 folders deep: nothing was removed"
// or "PATH holds more than 1000 entries: nothing was removed". Then, deepest
// folder first, each entry is opened relative to its held folder, checked the
// same way and deleted by its handle; a link is deleted as itself and never
// entered. A read-only file is made writable on its own handle, and its
// attribute is put back when other names of the same file remain. A missing
// entry is no failure. Anything else that cannot be removed raises
// std::filesystem::filesystem_error ("cannot remove") naming the entry.
void RemoveEntryOf(HANDLE parent, const std::wstring& parent_path, const std::wstring& name);

// The same for the entry `name` of `parent` that `top` is already open on
// (with kRemoveAccess, without delete sharing), so it is the entry the caller
// checked.
void RemoveOpenedEntry(HANDLE parent, const std::wstring& parent_path, const std::wstring& name, win::ScopedHandle top);

}  // namespace drvsetup
