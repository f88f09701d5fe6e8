// The work folder on real files of the Wine prefix: created and checked on one
// handle, held against renaming and swapping, files checked against their
// digests on the handles that hold them, and the removal walk.
#include "work_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "folder_handles.h"
#include "payload.h"
#include "removal.h"
#include "sha256.h"
#include "test_support.h"

namespace drvsetup {

// The core tests carry nothing of their own: each test names its files.
std::span<const CarriedFile> CarriedFiles() { return {}; }

namespace {

using test::Exists;
using test::ReadBytes;
using test::ScratchFolder;
using test::TemporaryFolderOverride;
using test::WriteBytes;

std::string DigestOf(const std::string& bytes) {
  Sha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return ToHex(hash.Finish());
}

template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

win::ScopedHandle OpenFolder(const std::wstring& path) {
  return win::ScopedHandle(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

std::wstring Bare(std::wstring path) {
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

TEST(CreateWorkFolderIn, RefusesAnythingAlreadyAtTheNameAndLeavesItAlone) {
  ScratchFolder scratch;
  CreateDirectoryW((scratch.Path() + L"old-folder").c_str(), nullptr);
  WriteBytes(scratch.Path() + L"old-folder\\inside.txt", "inside");
  WriteBytes(scratch.Path() + L"plain-file", "a file where the folder should be");
  win::ScopedHandle parent = OpenFolder(scratch.Path());
  struct Row {
    const wchar_t* name;
    std::string error;
  } rows[] = {
      {L"old-folder", "Work folder already exists and was not created by this run"},
      {L"plain-file", "Work folder already exists and was not created by this run"},
      {L"missing\\Ruvex.ZKT", "Work folder cannot be created (" + DescribeSystemError(ERROR_PATH_NOT_FOUND) + ")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name, row.name + wcslen(row.name)));
    EXPECT_EQ(ErrorOf([&] { CreateWorkFolderIn(parent.get(), row.name); }), row.error);
  }
  EXPECT_EQ(ReadBytes(scratch.Path() + L"old-folder\\inside.txt"), "inside");
  EXPECT_EQ(ReadBytes(scratch.Path() + L"plain-file"), "a file where the folder should be");
}

TEST(CreateWorkFolderIn, HoldsTheFolderItMadeAgainstRenamingAndRemoval) {
  ScratchFolder scratch;
  win::ScopedHandle parent = OpenFolder(scratch.Path());
  std::wstring parent_path = FinalPathOf(parent.get());
  win::ScopedHandle held = CreateWorkFolderIn(parent.get(), kWorkFolderName);
  std::wstring folder = scratch.Path() + kWorkFolderName;
  EXPECT_EQ(FinalPathOf(held.get()), parent_path + L"\\" + kWorkFolderName);
  std::wstring away = scratch.Path() + L"moved";
  EXPECT_FALSE(MoveFileW(folder.c_str(), away.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(RemoveDirectoryW(folder.c_str()));
  held.reset();
  EXPECT_TRUE(MoveFileW(folder.c_str(), away.c_str()));
}

TEST(CreateWorkFolderIn, GrantsAdministratorsAndSystemOnlyWithAdministratorsAsOwner) {
  if (test::RunningOnWine())
    GTEST_SKIP() << "Wine keeps no security descriptor for a folder: it drops the one given at creation and "
                    "reports one made from the Unix mode bits (SYSTEM, the user, everyone reading)";
  ScratchFolder scratch;
  std::wstring folder = scratch.Path() + L"Ruvex.ZKT";
  CreateWorkFolderIn(OpenFolder(scratch.Path()).get(), kWorkFolderName).reset();

  DWORD needed = 0;
  constexpr SECURITY_INFORMATION kAsked = DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION;
  GetFileSecurityW(folder.c_str(), kAsked, nullptr, 0, &needed);
  ASSERT_GT(needed, 0u);
  std::vector<BYTE> buffer(needed);
  auto* descriptor = reinterpret_cast<PSECURITY_DESCRIPTOR>(buffer.data());
  ASSERT_TRUE(GetFileSecurityW(folder.c_str(), kAsked, descriptor, needed, &needed));
  PSID owner = nullptr;
  BOOL owner_defaulted = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &owner_defaulted));
  EXPECT_TRUE(owner != nullptr && IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
  ASSERT_TRUE(present && acl != nullptr) << "no access list at all: everyone may use the folder";
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "entries of the user's temporary folder would be inherited";

  std::vector<WELL_KNOWN_SID_TYPE> granted;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(acl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(allowed->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
    EXPECT_EQ(allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
              OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    PSID sid = &allowed->SidStart;
    if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
      granted.push_back(WinBuiltinAdministratorsSid);
    else if (IsWellKnownSid(sid, WinLocalSystemSid))
      granted.push_back(WinLocalSystemSid);
    else
      ADD_FAILURE() << "access granted to another account";
  }
  EXPECT_EQ(granted, (std::vector<WELL_KNOWN_SID_TYPE>{WinBuiltinAdministratorsSid, WinLocalSystemSid}));
}

TEST(HeldPath, NoFolderOnThePathCanBeRenamedWhileHeld) {
  ScratchFolder scratch;
  std::wstring a = scratch.Path() + L"a", b = a + L"\\b";
  CreateDirectoryW(a.c_str(), nullptr);
  CreateDirectoryW(b.c_str(), nullptr);
  {
    HeldPath held;
    ASSERT_EQ(held.Open(b + L"\\").error, 0u);
    EXPECT_EQ(held.Path(), FinalPathOf(OpenFolder(b).get()));
    for (const std::wstring& folder : {b, a, Bare(scratch.Path())}) {
      SCOPED_TRACE(std::string(folder.begin(), folder.end()));
      EXPECT_FALSE(MoveFileW(folder.c_str(), (folder + L"-moved").c_str()));
    }
  }
  EXPECT_TRUE(MoveFileW(a.c_str(), (a + L"-moved").c_str()));
  HeldPath missing;
  EXPECT_EQ(missing.Open(a + L"\\b").error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(CheckWorkFolder, RefusesWhatIsNotThePlainFolderAtItsPlace) {
  ScratchFolder scratch;
  std::wstring folder = scratch.Path() + L"users-own";
  CreateDirectoryW(folder.c_str(), nullptr);  // the user's folder: default security
  WriteBytes(scratch.Path() + L"file", "f");
  win::ScopedHandle parent = OpenFolder(scratch.Path());
  win::ScopedHandle user_folder = OpenFolder(folder);
  win::ScopedHandle file = OpenFolder(scratch.Path() + L"file");
  EXPECT_EQ(ErrorOf([&] { CheckWorkFolder(file.get(), parent.get(), L"file"); }), "Work folder is not a plain folder");
  // A handle that names another place than the entry asked for: what a
  // followed link or a folder swapped in from elsewhere gives.
  EXPECT_EQ(ErrorOf([&] { CheckWorkFolder(user_folder.get(), parent.get(), L"Ruvex.ZKT"); }),
            "Work folder is not where it was created");
  EXPECT_EQ(ErrorOf([&] { CheckWorkFolder(parent.get(), user_folder.get(), L"users-own"); }),
            "Work folder is not where it was created");
  // The user's own folder at the right place: only its owner tells it apart.
  if (SystemKeepsFileOwners()) {
    EXPECT_EQ(ErrorOf([&] { CheckWorkFolder(user_folder.get(), parent.get(), L"users-own"); }),
              "Work folder is not owned by Administrators or SYSTEM");
  }
  EXPECT_FALSE(HasTrustedOwner(user_folder.get())) << "a folder the user made counts as the administrators'";
}

TEST(CheckWorkFolder, OwnerRuleAcceptsAdministratorsAndSystemOnly) {
  // Wine reports the user as the owner of every file and refuses to set
  // another, so the rule is shown on the accounts themselves; on a handle it
  // is shown above (a user's folder is refused).
  struct Row {
    WELL_KNOWN_SID_TYPE account;
    bool trusted;
  } rows[] = {{WinBuiltinAdministratorsSid, true}, {WinLocalSystemSid, true},
              {WinBuiltinUsersSid, false},         {WinWorldSid, false},
              {WinAuthenticatedUserSid, false},    {WinLocalServiceSid, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.account));
    alignas(DWORD) BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    ASSERT_TRUE(CreateWellKnownSid(row.account, nullptr, sid, &size));
    EXPECT_EQ(IsTrustedOwner(sid), row.trusted);
  }
  EXPECT_FALSE(IsTrustedOwner(nullptr));
  EXPECT_EQ(SystemKeepsFileOwners(), !test::RunningOnWine());
}

// A work folder under a scratch temporary folder, with the test helper as its one program.
class HeldWorkFolder : public ::testing::Test {
 protected:
  HeldWorkFolder() : tmp_(scratch_.Path()) {
    helper_ = ReadBytes(test::HelperPath());
    table_[0] = {L"helper.exe", helper_digest_storage_};
    table_[1] = {L"data.bin", data_digest_storage_};
    std::string h = DigestOf(helper_), d = DigestOf("carried data");
    h.copy(helper_digest_storage_, 64);
    d.copy(data_digest_storage_, 64);
  }
  WorkFolder Create() { return WorkFolder::Create(table_); }

  ScratchFolder scratch_;
  TemporaryFolderOverride tmp_;
  std::string helper_;
  char helper_digest_storage_[65] = {};
  char data_digest_storage_[65] = {};
  CarriedFile table_[2];
};

TEST_F(HeldWorkFolder, RunsAHeldProgramThatNobodyCanReplaceWhileItRuns) {
  WorkFolder work = Create();
  EXPECT_EQ(work.Path(), FinalPathOf(OpenFolder(scratch_.Path()).get()) + L"\\Ruvex.ZKT\\");
  WriteBytes(work.Path() + L"helper.exe", helper_);
  std::wstring output;
  EXPECT_EQ(work.Run(L"helper.exe", L"silent 3", output), 3u);
  // Held since the run: neither overwritten, removed, renamed, nor its folder moved.
  std::wstring program = work.Path() + L"helper.exe";
  EXPECT_FALSE(CreateFileW(program.c_str(), GENERIC_WRITE, 7, nullptr, OPEN_EXISTING, 0, nullptr) !=
               INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileW(program.c_str()));
  EXPECT_FALSE(MoveFileW(program.c_str(), (work.Path() + L"other.exe").c_str()));
  EXPECT_FALSE(MoveFileW(Bare(work.Path()).c_str(), (scratch_.Path() + L"away").c_str()));
  EXPECT_EQ(ReadBytes(program), helper_);
}

TEST_F(HeldWorkFolder, RefusesFilesThatAreNotTheCarriedBytes) {
  WorkFolder work = Create();
  std::string changed = helper_;
  changed[changed.size() / 2] ^= 1;
  WriteBytes(work.Path() + L"helper.exe", changed);
  WriteBytes(work.Path() + L"stranger.exe", helper_);
  std::wstring output;
  EXPECT_EQ(ErrorOf([&] { work.Run(L"helper.exe", L"silent 0", output); }),
            "helper.exe in the work folder is not the file this program carries");
  EXPECT_EQ(ErrorOf([&] { work.Run(L"stranger.exe", L"silent 0", output); }),
            "stranger.exe in the work folder is not the file this program carries");
  EXPECT_EQ(ErrorOf([&] { work.Run(L"missing.exe", L"", output); }), "Create process failed");
  // A name beyond ASCII is printed in UTF-8 (U+0416 is D0 96).
  WriteBytes(work.Path() + L"\u0416.exe", helper_);
  EXPECT_EQ(ErrorOf([&] { work.Run(L"\u0416.exe", L"silent 0", output); }),
            "\xD0\x96.exe in the work folder is not the file this program carries");
  WriteBytes(work.Path() + L"data.bin", "carried data");
  EXPECT_NO_THROW(work.Hold(L"data.bin", "missing"));
  EXPECT_FALSE(DeleteFileW((work.Path() + L"data.bin").c_str()));
}

// After the extraction every carried file is held and checked, the last of
// the table as much as the first: each one missing or changed in turn.
TEST_F(HeldWorkFolder, HoldAllRefusesWhicheverCarriedFileIsMissingOrChanged) {
  const std::string bytes[] = {helper_, "carried data"};
  for (std::size_t odd = 0; odd < std::size(table_); ++odd) {
    for (bool missing : {true, false}) {
      std::string name = win::Utf8(table_[odd].name);
      SCOPED_TRACE(name + (missing ? " missing" : " changed"));
      WorkFolder work = Create();
      for (std::size_t i = 0; i < std::size(table_); ++i) {
        if (i == odd && missing) continue;
        WriteBytes(work.Path() + table_[i].name, i == odd ? bytes[i] + "!" : bytes[i]);
      }
      EXPECT_EQ(ErrorOf([&] { work.HoldAll(); }),
                missing ? "File extraction failed" : name + " in the work folder is not the file this program carries");
    }
  }
  WorkFolder work = Create();
  for (std::size_t i = 0; i < std::size(table_); ++i) WriteBytes(work.Path() + table_[i].name, bytes[i]);
  EXPECT_NO_THROW(work.HoldAll());
}

TEST_F(HeldWorkFolder, RefusesACarriedFileWithAnotherNameWhenHeldAndWhenCheckedAgain) {
  std::wstring outside = scratch_.Path() + L"outside.bin";
  WriteBytes(outside, "carried data");
  WorkFolder work = Create();
  // Planted before the file is held: whatever wrote these bytes wrote the file outside too.
  ASSERT_TRUE(CreateHardLinkW((work.Path() + L"data.bin").c_str(), outside.c_str(), nullptr)) << GetLastError();
  EXPECT_EQ(ErrorOf([&] { work.Hold(L"data.bin", "missing"); }), "data.bin in the work folder has more than one name");
  ASSERT_TRUE(DeleteFileW((work.Path() + L"data.bin").c_str()));
  // Made after the file is held: the check before a program starts or an action ends sees it.
  WriteBytes(work.Path() + L"data.bin", "carried data");
  work.Hold(L"data.bin", "missing");
  EXPECT_NO_THROW(work.CheckHeldFiles());
  ASSERT_TRUE(
      CreateHardLinkW((scratch_.Path() + L"second-name.bin").c_str(), (work.Path() + L"data.bin").c_str(), nullptr))
      << GetLastError();
  EXPECT_EQ(ErrorOf([&] { work.CheckHeldFiles(); }), "data.bin in the work folder has more than one name");
  WriteBytes(work.Path() + L"helper.exe", helper_);
  std::wstring output;
  EXPECT_EQ(ErrorOf([&] { work.Run(L"helper.exe", L"silent 0", output); }),
            "data.bin in the work folder has more than one name");
}

TEST_F(HeldWorkFolder, IsRemovedThroughTheFoldersItHoldsWhereverTheTemporaryPathLeadsNow) {
  WorkFolder work = Create();
  std::wstring made = Bare(work.Path());
  WriteBytes(work.Path() + L"data.bin", "carried data");
  work.Hold(L"data.bin", "missing");
  // The temporary folder's path now leads elsewhere, where a folder of the same name stands.
  std::wstring elsewhere = scratch_.Path() + L"elsewhere\\";
  CreateDirectoryW(elsewhere.c_str(), nullptr);
  TemporaryFolderOverride moved(elsewhere);
  CreateDirectoryW((elsewhere + L"Ruvex.ZKT").c_str(), nullptr);
  WriteBytes(elsewhere + L"Ruvex.ZKT\\keep.txt", "not this run's");
  work.Remove();
  EXPECT_FALSE(Exists(made));
  EXPECT_EQ(ReadBytes(elsewhere + L"Ruvex.ZKT\\keep.txt"), "not this run's");
}

TEST_F(HeldWorkFolder, AFolderThatCannotBeRemovedInFullIsAnError) {
  WorkFolder work = Create();
  std::wstring held = work.Path() + L"held-by-another.bin";
  win::ScopedHandle other(CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  ASSERT_TRUE(other);
  EXPECT_EQ(ErrorOf([&] { work.Remove(); }),
            "filesystem error: cannot remove: Sharing violation [" + win::Utf8(held) + "]");
  other.reset();
  EXPECT_TRUE(Exists(held));
}

TEST_F(HeldWorkFolder, WritesAResourceOnlyAsANewFile) {
  WorkFolder work = Create();
  WriteBytes(work.Path() + L"data.bin", "planted before the write");
  EXPECT_EQ(ErrorOf([&] { work.WriteResource(104, L"data.bin"); }),
            "File extraction failed (" + DescribeSystemError(ERROR_ALREADY_EXISTS) + ")");
  EXPECT_EQ(ReadBytes(work.Path() + L"data.bin"), "planted before the write");
}

TEST_F(HeldWorkFolder, AnEarlierFolderIsRemovedAndAHeldOneIsNot) {
  std::wstring leftover = scratch_.Path() + L"Ruvex.ZKT";
  CreateDirectoryW(leftover.c_str(), nullptr);
  CreateDirectoryW((leftover + L"\\sub").c_str(), nullptr);
  WriteBytes(leftover + L"\\sub\\old.txt", "old");
  WorkFolder work = Create();
  EXPECT_FALSE(Exists(work.Path() + L"sub"));
  WriteBytes(work.Path() + L"data.bin", "carried data");
  EXPECT_NE(ErrorOf([&] { Create(); }).find("cannot remove: Sharing violation"), std::string::npos);
  EXPECT_EQ(ReadBytes(work.Path() + L"data.bin"), "carried data");
}

TEST(RemoveTree, ReadOnlyFileWithAnotherNameKeepsItsBytesAndAttribute) {
  ScratchFolder scratch;
  std::wstring outside = scratch.Path() + L"outside.txt";
  WriteBytes(outside, "outside the tree");
  SetFileAttributesW(outside.c_str(), FILE_ATTRIBUTE_READONLY);
  std::wstring tree = scratch.Path() + L"tree";
  CreateDirectoryW(tree.c_str(), nullptr);
  ASSERT_TRUE(CreateHardLinkW((tree + L"\\linked.txt").c_str(), outside.c_str(), nullptr)) << GetLastError();
  RemoveTree(tree);
  EXPECT_FALSE(Exists(tree));
  EXPECT_EQ(ReadBytes(outside), "outside the tree");
  EXPECT_EQ(GetFileAttributesW(outside.c_str()) & FILE_ATTRIBUTE_READONLY, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  SetFileAttributesW(outside.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace drvsetup
