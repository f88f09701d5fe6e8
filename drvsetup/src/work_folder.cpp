#include "work_folder.h"

#include <aclapi.h>

#include <stdexcept>
#include <vector>

#include "folder_handles.h"
#include "framework/framework.h"
#include "messages.h"
#include "payload.h"
#include "process_runner.h"
#include "removal.h"
#include "sha256.h"
#include "win_declarations.h"

namespace drvsetup {
namespace {

// What the held folder handle may do. No DELETE: a program's working-directory
// handle does not share delete, so holding it would stop the programs starting
// there; without delete sharing nobody else can rename or remove the folder either.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                                      FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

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
    if (!ok) throw std::runtime_error(messages::WithReason(messages::kFolderNotCreated, GetLastError()));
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
  throw std::runtime_error(messages::AboutEntry(name, messages::kNotCarried));
}

// True when `path` opens, without following a link, the file `held` is open on.
bool SameFile(HANDLE held, const std::wstring& path) {
  win::ScopedHandle again(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FileFacts a = FactsOf(held);
  return again && a.names != 0 && FactsOf(again.get()).identity == a.identity;
}

// Raises the texts of Hold unless `file`, held as `name`, is the entry `name`
// of `folder` and has no other name: a name elsewhere may be how a file
// outside was written with these bytes.
void CheckOwnEntry(HANDLE file, HANDLE folder, const std::wstring& name) {
  if (!IsEntryOf(file, folder, name)) ThrowNotCarried(name);
  if (FactsOf(file).names != 1) throw std::runtime_error(messages::AboutEntry(name, messages::kMoreNames));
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
    throw std::runtime_error(messages::kFolderNotPlain);
  if (!IsEntryOf(folder, parent, name)) throw std::runtime_error(messages::kFolderMoved);
  if (SystemKeepsFileOwners() && !HasTrustedOwner(folder)) throw std::runtime_error(messages::kFolderNotTrusted);
}

std::wstring TemporaryFolderPath() {
  wchar_t buffer[kTempPathCapacity];
  DWORD n = GetTempPathW(static_cast<DWORD>(kTempPathCapacity), buffer);
  // n counts the characters without the NUL, or the size needed when it did not fit.
  // Some systems report a path beyond their own limit as a failure (206).
  if (n == 0 && GetLastError() == ERROR_FILENAME_EXCED_RANGE)
    throw std::runtime_error(messages::kTemporaryFolderTooLong);
  if (n == 0) throw std::runtime_error(messages::kTemporaryFolderNotFound);
  if (n >= kTempPathCapacity) throw std::runtime_error(messages::kTemporaryFolderTooLong);
  std::wstring path(buffer, n);
  if (path.back() != L'\\') path += L'\\';
  return path;
}

std::wstring GetWorkFolderPath() { return TemporaryFolderPath() + kWorkFolderName + L"\\"; }

win::ScopedHandle CreateWorkFolderIn(HANDLE parent, const std::wstring& name) {
  AdministratorsOnly security;
  // Created and opened in one call: there is no moment at which the name
  // could be swapped between the two.
  Opened folder =
      CreateFolderIn(parent, name, kFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, security.Descriptor());
  if (folder.status.error == ERROR_ALREADY_EXISTS || (folder.status.Ok() && !folder.created))
    throw std::runtime_error(messages::kFolderExists);
  if (!folder.status.Ok())
    throw std::runtime_error(messages::WithReason(messages::kFolderNotCreated, folder.status.error));
  CheckWorkFolder(folder.handle.get(), parent, name);
  return std::move(folder.handle);
}

WorkFolder WorkFolder::Create(std::span<const CarriedFile> carried) {
  WorkFolder work;
  work.carried_ = carried;
  // One hold of the temporary folder for the removal and the creation: both
  // act on the same folder, whatever its path leads to meanwhile.
  std::wstring temporary = TemporaryFolderPath();
  if (Status held = work.temporary_.Open(temporary); !held.Ok()) {
    if (!held.Missing()) ThrowRemoveError({.error = held.error, .entry = temporary + kWorkFolderName + L"\\"});
    throw std::runtime_error(messages::WithReason(messages::kFolderNotCreated, held.error));
  }
  RemoveEntryOf(work.temporary_.Folder(), work.temporary_.Path(), kWorkFolderName);
  work.folder_ = CreateWorkFolderIn(work.temporary_.Folder(), kWorkFolderName);
  work.identity_ = FactsOf(work.folder_.get()).identity;
  work.path_ = work.temporary_.Path() + L"\\" + kWorkFolderName + L"\\";
  return work;
}

void WorkFolder::WriteResource(int id, const std::wstring& name) {
  ResourceBytes bytes = LoadResourceBytes(id);
  Opened file = CreateFileIn(folder_.get(), name, GENERIC_WRITE);
  if (!file.status.Ok()) throw std::runtime_error(messages::WithReason(messages::kExtractionFailed, file.status.error));
  try {
    framework::File out;
    out.Attach(file.handle.release(), path_ + name);
    out.Write(bytes.data, bytes.size);
    out.Close();
  } catch (const framework::FileError& e) {
    throw std::runtime_error(messages::WithReason(messages::kExtractionFailed, e.OsError()));
  }
  Hold(name, messages::WithReason(messages::kExtractionFailed, ERROR_FILE_NOT_FOUND));
}

HANDLE WorkFolder::Held(const std::wstring& name) const {
  for (const auto& [held_name, handle] : held_)
    if (CompareStringOrdinal(held_name.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) return handle.get();
  return nullptr;
}

void WorkFolder::Hold(const std::wstring& name, const std::string& missing) {
  if (Held(name) != nullptr) return;
  Opened file = OpenFileIn(folder_.get(), name, GENERIC_READ, FILE_SHARE_READ);
  if (file.status.error == ERROR_FILE_NOT_FOUND) throw std::runtime_error(missing);
  if (!file.status.Ok())
    throw std::runtime_error(messages::WithReason(messages::AboutEntry(name, messages::kNotOpened), file.status.error));
  const CarriedFile* carried = nullptr;
  for (const CarriedFile& entry : carried_)
    if (CompareStringOrdinal(entry.name, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) carried = &entry;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  HANDLE handle = file.handle.get();
  if (carried == nullptr || !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    ThrowNotCarried(name);
  CheckOwnEntry(handle, folder_.get(), name);
  if (DigestOf(handle) != carried->sha256) ThrowNotCarried(name);
  held_.emplace_back(name, std::move(file.handle));
}

void WorkFolder::HoldAll() {
  for (const CarriedFile& file : carried_) Hold(file.name, messages::kExtractionFailed);
}

DWORD WorkFolder::Run(const std::wstring& program, const std::wstring& parameters, std::wstring& output) {
  output.clear();
  Hold(program, messages::kCreateProcessFailed);
  HANDLE held = Held(program);
  std::wstring path = FinalPathOf(held);
  if (path.empty()) throw std::runtime_error(messages::kCreateProcessFailed);
  // The system starts the program by its path. Windows keeps that path while
  // the file is held (a folder with an open file below it cannot be renamed);
  // Wine lets the folders above be renamed and keeps naming the handle by its
  // old path, so the path must still lead to the held file.
  if (!SameFile(held, path)) ThrowNotCarried(program);
  CheckHeldFiles();
  // The file stays held, unwritable and undeletable, until the program has ended.
  return RunProcessCaptured(path, parameters, output);
}

void WorkFolder::CheckHeldFiles() const {
  for (const auto& [name, handle] : held_) CheckOwnEntry(handle.get(), folder_.get(), name);
}

void WorkFolder::Remove() {
  held_.clear();
  // The held handle shares no delete, so it must close before the folder can
  // be opened for deletion; it is opened again at once through the held
  // temporary folder, and only the folder this run made is removed.
  folder_.reset();
  HANDLE temporary = temporary_.Folder();
  Opened again = OpenFolderIn(temporary, kWorkFolderName, kRemoveAccess, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!again.status.Ok() || FactsOf(again.handle.get()).identity != identity_)
    throw std::runtime_error(messages::kFolderMoved);
  RemoveOpenedEntry(temporary, temporary_.Path(), kWorkFolderName, std::move(again.handle));
  Opened left = OpenEntryIn(temporary, kWorkFolderName, FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (left.status.Ok() && FactsOf(left.handle.get()).identity == identity_)
    throw std::runtime_error(messages::kFolderNotRemoved);
  temporary_ = HeldPath();
}

}  // namespace drvsetup
