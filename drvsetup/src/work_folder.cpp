#include "work_folder.h"

#include <aclapi.h>

#include <stdexcept>
#include <vector>

#include "folder_handles.h"
#include "framework/framework.h"
#include "payload.h"
#include "process_runner.h"
#include "sha256.h"
#include "win_declarations.h"

namespace drvsetup {
namespace {

// What the held folder handle may do. No DELETE: a program's working-directory
// handle does not share delete, so holding it would stop the programs starting
// there; without delete sharing nobody else can rename or remove the folder either.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                                      FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (wchar_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

// A protected access list granting full access to Administrators and SYSTEM,
// inherited by everything created inside, with Administrators as owner;
// nothing comes from the parent folder. Lives on the stack: nothing to free.
class AdministratorsOnly {
 public:
  AdministratorsOnly() {
    DWORD size = sizeof administrators_;
    bool ok = CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators_, &size);
    size = sizeof system_;
    ok = ok && CreateWellKnownSid(WinLocalSystemSid, nullptr, system_, &size);
    auto* acl = reinterpret_cast<PACL>(acl_);
    constexpr DWORD kInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    ok = ok && InitializeAcl(acl, sizeof acl_, ACL_REVISION) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, kInherit, FILE_ALL_ACCESS, administrators_) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, kInherit, FILE_ALL_ACCESS, system_) &&
         InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorOwner(&descriptor_, administrators_, FALSE) &&
         SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
         SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    // Without the list the folder would get the user-writable default: refuse.
    if (!ok) throw std::runtime_error("Work folder cannot be created (" + DescribeSystemError(GetLastError()) + ")");
  }
  AdministratorsOnly(const AdministratorsOnly&) = delete;
  AdministratorsOnly& operator=(const AdministratorsOnly&) = delete;
  SECURITY_DESCRIPTOR* Descriptor() { return &descriptor_; }

 private:
  alignas(DWORD) BYTE administrators_[SECURITY_MAX_SID_SIZE];
  alignas(DWORD) BYTE system_[SECURITY_MAX_SID_SIZE];
  alignas(DWORD) BYTE acl_[512];
  SECURITY_DESCRIPTOR descriptor_;
};

std::wstring WithoutFinalBackslash(std::wstring path) {
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

// The digest of everything `file` holds, read on that handle from its start.
std::string DigestOf(HANDLE file) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return {};
  Sha256 hash;
  std::vector<char> chunk(65536);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) return {};
    if (got == 0) return ToHex(hash.Finish());
    hash.Update(chunk.data(), got);
  }
}

[[noreturn]] void ThrowNotCarried(const std::wstring& name) {
  throw std::runtime_error(Narrow(name) + " in the work folder is not the file this program carries");
}

// True when `path` opens, without following a link, the file `held` is open on.
bool SameFile(HANDLE held, const std::wstring& path) {
  win::ScopedHandle again(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION a, b;
  return again && GetFileInformationByHandle(held, &a) && GetFileInformationByHandle(again.get(), &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

bool IsTrustedOwner(PSID owner) {
  return owner != nullptr && IsValidSid(owner) &&
         (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid));
}

bool HasTrustedOwner(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return false;
  bool trusted = IsTrustedOwner(owner);
  LocalFree(descriptor);
  return trusted;
}

bool SystemKeepsFileOwners() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

void CheckWorkFolder(HANDLE folder, HANDLE parent, const std::wstring& name) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag) ||
      !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    throw std::runtime_error("Work folder is not a plain folder");
  if (!IsEntryOf(folder, parent, name)) throw std::runtime_error("Work folder is not where it was created");
  if (SystemKeepsFileOwners() && !HasTrustedOwner(folder))
    throw std::runtime_error("Work folder is not owned by Administrators or SYSTEM");
}

win::ScopedHandle CreateWorkFolderIn(HANDLE parent, const std::wstring& name) {
  AdministratorsOnly security;
  NTSTATUS status = 0;
  ULONG_PTR done = 0;
  // Created and opened in one call: there is no moment at which the name
  // could be swapped between the two.
  win::ScopedHandle folder = OpenRelative(parent, name, kFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                                          FILE_DIRECTORY_FILE, status, security.Descriptor(), &done);
  if (status == win::kStatusObjectNameCollision || (folder && done != FILE_CREATED))
    throw std::runtime_error("Work folder already exists and was not created by this run");
  if (!folder)
    throw std::runtime_error("Work folder cannot be created (" + DescribeSystemError(RtlNtStatusToDosError(status)) +
                             ")");
  CheckWorkFolder(folder.get(), parent, name);
  return folder;
}

WorkFolder WorkFolder::Create(std::span<const CarriedFile> carried) {
  RemoveWorkFolder();
  WorkFolder work;
  work.carried_ = carried;
  std::wstring temporary = GetWorkFolderPath();
  temporary.resize(temporary.size() - (std::size(kWorkFolderName) - 1) - 1);
  temporary = WithoutFinalBackslash(temporary);
  if (DWORD error = work.temporary_.Open(temporary))
    throw std::runtime_error("Work folder cannot be created (" + DescribeSystemError(error) + ")");
  work.folder_ = CreateWorkFolderIn(work.temporary_.Folder(), kWorkFolderName);
  work.path_ = work.temporary_.Path() + L"\\" + kWorkFolderName + L"\\";
  return work;
}

void WorkFolder::WriteResource(int id, const std::wstring& name) {
  ResourceBytes bytes = LoadResourceBytes(id);
  NTSTATUS status = 0;
  win::ScopedHandle file =
      OpenRelative(folder_.get(), name, GENERIC_WRITE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE, status);
  if (!file)
    throw std::runtime_error("File extraction failed (" + DescribeSystemError(RtlNtStatusToDosError(status)) + ")");
  try {
    framework::File out;
    out.Attach(file.release(), path_ + name);
    out.Write(bytes.data, bytes.size);
    out.Close();
  } catch (const framework::FileError& e) {
    throw std::runtime_error("File extraction failed (" + DescribeSystemError(e.OsError()) + ")");
  }
  if (!Hold(name))
    throw std::runtime_error("File extraction failed (" + DescribeSystemError(ERROR_FILE_NOT_FOUND) + ")");
}

HANDLE WorkFolder::Held(const std::wstring& name) const {
  for (const auto& [held_name, handle] : held_)
    if (CompareStringOrdinal(held_name.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) return handle.get();
  return nullptr;
}

bool WorkFolder::Hold(const std::wstring& name) {
  if (Held(name) != nullptr) return true;
  NTSTATUS status = 0;
  win::ScopedHandle file =
      OpenRelative(folder_.get(), name, GENERIC_READ, FILE_SHARE_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE, status);
  if (!file) {
    if (status == win::kStatusObjectNameNotFound) return false;
    throw std::runtime_error(Narrow(name) + " in the work folder cannot be opened (" +
                             DescribeSystemError(RtlNtStatusToDosError(status)) + ")");
  }
  const CarriedFile* carried = nullptr;
  for (const CarriedFile& entry : carried_)
    if (CompareStringOrdinal(entry.name, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) carried = &entry;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (carried == nullptr || !GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !IsEntryOf(file.get(), folder_.get(), name) ||
      DigestOf(file.get()) != carried->sha256)
    ThrowNotCarried(name);
  held_.emplace_back(name, std::move(file));
  return true;
}

void WorkFolder::HoldAll() {
  for (const CarriedFile& file : carried_)
    if (!Hold(file.name)) throw std::runtime_error("File extraction failed");
}

DWORD WorkFolder::Run(const std::wstring& program, const std::wstring& parameters, std::wstring& output) {
  output.clear();
  if (!Hold(program)) throw std::runtime_error("Create process failed");
  HANDLE held = Held(program);
  std::wstring path = FinalPathOf(held);
  if (path.empty()) throw std::runtime_error("Create process failed");
  // The system starts the program by its path. Windows keeps that path while
  // the file is held (a folder with an open file below it cannot be renamed);
  // Wine lets the folders above be renamed and keeps naming the handle by its
  // old path, so the path must still lead to the held file.
  if (!SameFile(held, path)) ThrowNotCarried(program);
  // The file stays held, unwritable and undeletable, until the program has ended.
  return RunProcessCaptured(path, parameters, output);
}

}  // namespace drvsetup
