#include "removal.h"

#include <stdexcept>
#include <vector>

#include "folder_handles.h"
#include "messages.h"
#include "scoped_handle.h"
#include "win_declarations.h"

namespace drvsetup {
namespace {

// Without delete sharing nobody can rename or remove an entry while it is held.
constexpr ULONG kRemoveShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Calls `each(name, attributes)` for every entry of the folder `folder`, read
// through its handle ("." and ".." left out); returns 0 or the listing's system error.
template <typename Each>
DWORD ForEachEntry(HANDLE folder, Each&& each) {
  alignas(LARGE_INTEGER) BYTE buffer[16384];
  FILE_INFO_BY_HANDLE_CLASS info_class = FileIdBothDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(folder, info_class, buffer, sizeof buffer)) {
    info_class = FileIdBothDirectoryInfo;
    for (BYTE* at = buffer;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
      std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") each(name, entry->FileAttributes);
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  DWORD error = GetLastError();
  return error == ERROR_NO_MORE_FILES ? 0 : error;
}

bool SetDeleteDisposition(HANDLE entry) {
  // Windows 10 1809 and later delete a read-only file at once with this class;
  // elsewhere the plain class is what there is.
  FILE_DISPOSITION_INFO_EX ex{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
  if (SetFileInformationByHandle(entry, win::kFileDispositionInfoEx, &ex, sizeof ex)) return true;
  FILE_DISPOSITION_INFO plain{TRUE};
  return SetFileInformationByHandle(entry, FileDispositionInfo, &plain, sizeof plain) != FALSE;
}

// Marks the opened entry for deletion (done when its handle closes); 0 or the system error.
DWORD DeleteByHandle(HANDLE entry) {
  if (SetDeleteDisposition(entry)) return 0;
  DWORD error = GetLastError();
  FILE_BASIC_INFO basic{};
  if (error != ERROR_ACCESS_DENIED || !GetFileInformationByHandleEx(entry, FileBasicInfo, &basic, sizeof basic) ||
      !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
    return error;
  FILE_STANDARD_INFO standard{};
  bool other_names =
      GetFileInformationByHandleEx(entry, FileStandardInfo, &standard, sizeof standard) && standard.NumberOfLinks > 1;
  FILE_BASIC_INFO writable{};
  writable.FileAttributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(entry, FileBasicInfo, &writable, sizeof writable)) return error;
  bool deleted = SetDeleteDisposition(entry);
  DWORD second = GetLastError();
  // The attribute belongs to the file, not to this name: a name elsewhere keeps it.
  if (other_names || !deleted) {
    FILE_BASIC_INFO original{};
    original.FileAttributes = basic.FileAttributes;
    SetFileInformationByHandle(entry, FileBasicInfo, &original, sizeof original);
  }
  return deleted ? 0 : second;
}

bool IsPlainFolder(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// One folder of the tree, held from the survey until it is deleted.
struct HeldFolder {
  win::ScopedHandle handle;
  std::wstring name;
  std::size_t parent;                // index of the folder that lists it; the top folder's own index
  std::size_t depth;                 // 1 for the top folder
  std::vector<std::wstring> leaves;  // its files and links
};

// The tree below one entry: surveyed, then deleted deepest folder first.
class Tree {
 public:
  Tree(HANDLE parent, const std::wstring& parent_path, const std::wstring& name)
      : parent_(parent), parent_path_(parent_path), name_(name) {}

  void Remove() {
    Opened top = OpenEntryIn(parent_, name_, kRemoveAccess, kRemoveShare);
    if (top.status.Missing()) return;
    if (!top.status.Ok()) ThrowRemoveError({.error = top.status.error, .entry = TopPath()});
    RemoveOpened(std::move(top.handle));
  }

  void RemoveOpened(win::ScopedHandle top) {
    // Where the system opens a link's target instead of the link (Wine does),
    // the handle names a place outside this folder: nothing there is touched.
    if (!IsEntryOf(top.get(), parent_, name_)) ThrowRemoveError({ERROR_CANT_ACCESS_FILE, TopPath()});
    DWORD attributes = 0;
    IsLink(top.get(), &attributes);
    if (attributes == INVALID_FILE_ATTRIBUTES) ThrowRemoveError({GetLastError(), TopPath()});
    if (!IsPlainFolder(attributes)) {
      if (DWORD error = DeleteByHandle(top.get())) ThrowRemoveError({error, TopPath()});
      return;
    }
    folders_.push_back({.handle = std::move(top), .name = name_, .parent = 0, .depth = 1, .leaves = {}});
    Survey();
    Delete();
  }

 private:
  // Opens and holds every folder, breadth first, each through the held folder
  // that lists it; counts what it finds and refuses past the limits.
  void Survey() {
    std::size_t entries = 0;
    for (std::size_t at = 0; at < folders_.size(); ++at) {
      DWORD error = ForEachEntry(folders_[at].handle.get(), [&](const std::wstring& name, DWORD attributes) {
        if (++entries > kRemovalMaxEntries)
          throw std::runtime_error(messages::TreeTooLarge(TopPath(), kRemovalMaxEntries));
        if (!IsPlainFolder(attributes)) {
          folders_[at].leaves.push_back(name);
          return;
        }
        if (folders_[at].depth + 1 > kRemovalMaxDepth)
          throw std::runtime_error(messages::TreeTooDeep(TopPath(), kRemovalMaxDepth));
        HANDLE lister = folders_[at].handle.get();
        Opened folder = OpenFolderIn(lister, name, kRemoveAccess, kRemoveShare);
        if (folder.status.Missing()) return;
        if (!folder.status.Ok()) ThrowRemoveError({folder.status.error, PathOf(at, name)});
        if (!IsEntryOf(folder.handle.get(), lister, name)) ThrowRemoveError({ERROR_CANT_ACCESS_FILE, PathOf(at, name)});
        folders_.push_back(
            {.handle = std::move(folder.handle), .name = name, .parent = at, .depth = folders_[at].depth + 1});
      });
      if (error != 0) ThrowRemoveError({error, PathOf(at)});
    }
  }

  // Every folder comes after the one that lists it, so from the back each is
  // empty of folders when its turn comes.
  void Delete() {
    for (std::size_t at = folders_.size(); at-- > 0;) {
      for (const std::wstring& leaf : folders_[at].leaves) RemoveLeaf(at, leaf);
      if (DWORD error = DeleteByHandle(folders_[at].handle.get())) ThrowRemoveError({error, PathOf(at)});
      folders_[at].handle.reset();  // deleted as its handle closes
    }
  }

  void RemoveLeaf(std::size_t at, const std::wstring& name) {
    HANDLE folder = folders_[at].handle.get();
    Opened leaf = OpenEntryIn(folder, name, kRemoveAccess, kRemoveShare);
    if (leaf.status.Missing()) return;
    if (!leaf.status.Ok()) ThrowRemoveError({leaf.status.error, PathOf(at, name)});
    if (!IsEntryOf(leaf.handle.get(), folder, name)) ThrowRemoveError({ERROR_CANT_ACCESS_FILE, PathOf(at, name)});
    if (DWORD error = DeleteByHandle(leaf.handle.get())) ThrowRemoveError({error, PathOf(at, name)});
  }

  std::wstring TopPath() const { return parent_path_ + L"\\" + name_; }

  // The path of the folder `at`, or of `name` inside it: made for error texts only.
  std::wstring PathOf(std::size_t at, const std::wstring& name = {}) const {
    std::wstring path = name;
    for (std::size_t folder = at; folder != 0; folder = folders_[folder].parent)
      path = folders_[folder].name + (path.empty() ? L"" : L"\\" + path);
    return path.empty() ? TopPath() : TopPath() + L"\\" + path;
  }

  HANDLE parent_;
  const std::wstring& parent_path_;
  const std::wstring& name_;
  std::vector<HeldFolder> folders_;
};

}  // namespace

void RemoveEntryOf(HANDLE parent, const std::wstring& parent_path, const std::wstring& name) {
  Tree(parent, parent_path, name).Remove();
}

void RemoveOpenedEntry(HANDLE parent, const std::wstring& parent_path, const std::wstring& name,
                       win::ScopedHandle top) {
  Tree(parent, parent_path, name).RemoveOpened(std::move(top));
}

}  // namespace drvsetup
