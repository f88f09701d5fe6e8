#include "folder_handles.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "win_declarations.h"

namespace drvsetup {
namespace {

constexpr ACCESS_MASK kHoldAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE;

bool SameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The one native open of this layer: `name` relative to `parent`, never
// following a link (FILE_OPEN_REPARSE_POINT), for backup semantics.
Opened OpenRelative(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                    ULONG options, SECURITY_DESCRIPTOR* security) {
  UNICODE_STRING unicode;
  unicode.Buffer = const_cast<PWSTR>(name.c_str());
  unicode.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  unicode.MaximumLength = unicode.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, parent, security);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  NTSTATUS status = CurrentNativeCalls().create_file(
      &handle, access | SYNCHRONIZE, &attributes, &io, /*AllocationSize=*/nullptr, FILE_ATTRIBUTE_NORMAL, share,
      disposition, options | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT,
      /*EaBuffer=*/nullptr, 0);
  Opened opened{.status = {.error = ErrorOfStatus(status), .entry = name}};
  if (status == 0) {
    opened.handle.reset(handle);
    opened.created = io.Information == FILE_CREATED;
  }
  return opened;
}

// The handle's path inside its volume ("\\Users\\..."), or empty. Unlike the
// final path, Wine gives it for paths beyond MAX_PATH too.
std::wstring VolumePathOf(HANDLE handle) {
  std::vector<BYTE> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, static_cast<DWORD>(buffer.size()))) return {};
  return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
}

// A folder given by path (the first of a held chain), shared with everyone.
win::ScopedHandle OpenFolderByPath(const std::wstring& path) {
  return win::ScopedHandle(CreateFileW(path.c_str(), kHoldAccess,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

NativeCalls& CurrentNativeCalls() {
  static NativeCalls calls;
  return calls;
}

bool IsLink(HANDLE entry, DWORD* attributes) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  bool known = GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof tag);
  if (attributes != nullptr) *attributes = known ? tag.FileAttributes : INVALID_FILE_ATTRIBUTES;
  return !known || (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

FileFacts FactsOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return {};
  return {.identity = {.volume = info.dwVolumeSerialNumber,
                       .index_high = info.nFileIndexHigh,
                       .index_low = info.nFileIndexLow},
          .names = info.nNumberOfLinks};
}

DWORD ErrorOfStatus(NTSTATUS status) { return status == 0 ? 0 : RtlNtStatusToDosError(status); }

Opened OpenFolderIn(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG share) {
  return OpenRelative(parent, name, access, share, FILE_OPEN, FILE_DIRECTORY_FILE, nullptr);
}

Opened OpenFileIn(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG share) {
  return OpenRelative(parent, name, access, share, FILE_OPEN, FILE_NON_DIRECTORY_FILE, nullptr);
}

Opened OpenEntryIn(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG share) {
  return OpenRelative(parent, name, access, share, FILE_OPEN, 0, nullptr);
}

Opened CreateFolderIn(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG share,
                      SECURITY_DESCRIPTOR* security) {
  return OpenRelative(parent, name, access, share, FILE_CREATE, FILE_DIRECTORY_FILE, security);
}

Opened CreateFileIn(HANDLE parent, const std::wstring& name, ACCESS_MASK access) {
  return OpenRelative(parent, name, access, /*share=*/0, FILE_CREATE, FILE_NON_DIRECTORY_FILE, nullptr);
}

void ThrowRemoveError(const Status& status) {
  throw std::filesystem::filesystem_error("cannot remove", std::filesystem::path(status.entry),
                                          std::error_code(static_cast<int>(status.error), std::system_category()));
}

std::wstring FinalPathOf(HANDLE handle) {
  std::wstring path(512, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() >= 6 && path[5] == L':')
        path.erase(0, 4);
      else if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        path.replace(0, 8, L"\\\\");
      return path;
    }
    path.assign(n + 1, L'\0');
  }
  return {};
}

bool IsEntryOf(HANDLE child, HANDLE parent, const std::wstring& name) {
  BY_HANDLE_FILE_INFORMATION child_info, parent_info;
  if (!GetFileInformationByHandle(child, &child_info) || !GetFileInformationByHandle(parent, &parent_info) ||
      child_info.dwVolumeSerialNumber != parent_info.dwVolumeSerialNumber)
    return false;
  std::wstring path = VolumePathOf(child), parent_path = VolumePathOf(parent);
  if (path.empty() || parent_path.empty()) return false;
  if (parent_path.back() != L'\\') parent_path += L'\\';
  return SameText(path, parent_path + name);
}

std::wstring WithoutFinalBackslash(std::wstring path) {
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

PathParts SplitLast(const std::wstring& path) {
  std::wstring bare = WithoutFinalBackslash(path);
  std::size_t slash = bare.rfind(L'\\');
  if (slash == std::wstring::npos) return {.folder = L".", .name = bare};
  std::wstring folder = bare.substr(0, slash);
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
  return {.folder = folder, .name = bare.substr(slash + 1)};
}

Status HeldPath::Open(const std::wstring& folder) {
  chain_.clear();
  win::ScopedHandle first = OpenFolderByPath(folder);
  if (!first) return {.error = GetLastError(), .entry = folder};
  path_ = WithoutFinalBackslash(FinalPathOf(first.get()));
  // Without a final path (Wine beyond MAX_PATH) or a drive letter, only the folder itself is held.
  if (path_.size() < 3 || path_[1] != L':' || path_[2] != L'\\') {
    if (path_.empty()) path_ = WithoutFinalBackslash(folder);
    chain_.push_back(std::move(first));
    return {};
  }
  chain_.push_back(OpenFolderByPath(path_.substr(0, 3)));
  if (!chain_.back()) return {.error = GetLastError(), .entry = folder};
  for (std::size_t at = 3; at < path_.size();) {
    std::size_t end = path_.find(L'\\', at);
    if (end == std::wstring::npos) end = path_.size();
    std::wstring name = path_.substr(at, end - at);
    Opened next = OpenFolderIn(chain_.back().get(), name, kHoldAccess, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!next.status.Ok()) return {.error = next.status.error, .entry = folder};
    if (IsLink(next.handle.get()) || !IsEntryOf(next.handle.get(), chain_.back().get(), name))
      return {.error = ERROR_CANT_ACCESS_FILE, .entry = folder};
    chain_.push_back(std::move(next.handle));
    at = end + 1;
  }
  return {};
}

}  // namespace drvsetup
