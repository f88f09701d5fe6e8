// The removal walk on real files of the Wine prefix: the options of every
// open it makes, seen through the handle layer's table of native calls, and
// its limits, past which it deletes nothing.
#include "removal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "folder_handles.h"
#include "payload.h"
#include "test_support.h"

namespace drvsetup {
namespace {

using test::Exists;
using test::ScratchFolder;
using test::WriteBytes;

// One NtCreateFile call as the walk made it.
struct OpenCall {
  std::wstring name;
  bool relative;  // opened relative to a folder handle
  ACCESS_MASK access;
  ULONG share;
  ULONG disposition;
  ULONG options;
};

std::vector<OpenCall>* recorded = nullptr;

NTSTATUS NTAPI RecordingCreateFile(PHANDLE handle, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes,
                                   PIO_STATUS_BLOCK io, PLARGE_INTEGER allocation, ULONG file_attributes, ULONG share,
                                   ULONG disposition, ULONG options, PVOID ea, ULONG ea_length) {
  const UNICODE_STRING* name = attributes->ObjectName;
  recorded->push_back({.name = std::wstring(name->Buffer, name->Length / sizeof(wchar_t)),
                       .relative = attributes->RootDirectory != nullptr,
                       .access = access,
                       .share = share,
                       .disposition = disposition,
                       .options = options});
  return NtCreateFile(handle, access, attributes, io, allocation, file_attributes, share, disposition, options, ea,
                      ea_length);
}

// Every open the removal of `path` makes, recorded and passed on to the system.
std::vector<OpenCall> OpensOfRemoval(const std::wstring& path, std::string& error) {
  std::vector<OpenCall> calls;
  recorded = &calls;
  NativeCallsScope scope({.create_file = RecordingCreateFile});
  try {
    RemoveTree(path);
  } catch (const std::exception& e) {
    error = e.what();
  }
  recorded = nullptr;
  return calls;
}

const OpenCall* Find(const std::vector<OpenCall>& calls, const std::wstring& name) {
  for (const OpenCall& call : calls)
    if (call.name == name && (call.access & DELETE)) return &call;
  return nullptr;
}

// Wine opens a link's target whatever FILE_OPEN_REPARSE_POINT says (the walk
// then sees another place and refuses the entry), so a walk without the flag
// behaves the same here and would follow links only on Windows. What shows
// the promise is the options passed for each kind of entry.
TEST(RemovalWalk, OpensEveryKindOfEntryAsItselfRelativeToItsHeldFolderWithoutDeleteSharing) {
  ScratchFolder scratch;
  std::wstring tree = scratch.Path() + L"tree";
  CreateDirectoryW(tree.c_str(), nullptr);
  CreateDirectoryW((tree + L"\\sub").c_str(), nullptr);
  WriteBytes(tree + L"\\file.txt", "file");
  WriteBytes(tree + L"\\sub\\inner.txt", "inner");
  // A program under Wine cannot make a link: the build made these.
  std::wstring links = test::BuildPath(L"DRVSETUP_TEST_LINKS");
  ASSERT_FALSE(links.empty());
  ASSERT_TRUE(Exists(links + L"\\link-tree\\link") && Exists(links + L"\\top-link"));

  struct Row {
    const char* kind;
    std::wstring removed;  // the path given to the removal
    std::wstring name;     // the entry's own name
    bool folder;           // listed as a folder, so opened as one
  } rows[] = {{"folder at the top, of any kind until opened", tree, L"tree", false},
              {"file inside", tree, L"file.txt", false},
              {"folder inside", tree, L"sub", true},
              {"file two folders down", tree, L"inner.txt", false},
              {"link inside", links + L"\\link-tree", L"link", false},
              {"link at the top", links + L"\\top-link", L"top-link", false}};
  std::wstring last;
  std::vector<OpenCall> calls;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    if (row.removed != last) {
      std::string error;
      calls = OpensOfRemoval(row.removed, error);
      last = row.removed;
      // Every open names one entry inside a held folder: none is reached by a path built again.
      for (const OpenCall& call : calls) {
        EXPECT_TRUE(call.relative);
        EXPECT_EQ(call.name.find(L'\\'), std::wstring::npos);
        EXPECT_NE(call.options & FILE_OPEN_REPARSE_POINT, 0u) << "an open that follows a link";
        EXPECT_EQ(call.share & FILE_SHARE_DELETE, 0u) << "an entry that can be renamed while held";
      }
    }
    const OpenCall* call = Find(calls, row.name);
    ASSERT_NE(call, nullptr) << "no open for deletion";
    EXPECT_EQ(call->disposition, static_cast<ULONG>(FILE_OPEN));
    EXPECT_NE(call->options & FILE_OPEN_REPARSE_POINT, 0u);
    EXPECT_EQ((call->options & FILE_DIRECTORY_FILE) != 0, row.folder);
    EXPECT_EQ(call->options & FILE_NON_DIRECTORY_FILE, 0u) << "a link to a folder would not open as itself";
  }
  EXPECT_FALSE(Exists(tree));
  EXPECT_TRUE(Exists(links + L"\\target\\keep.txt"));
}

std::wstring FinalPathOfFolder(const std::wstring& path) {
  win::ScopedHandle folder(
      CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, 7, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return FinalPathOf(folder.get());
}

// A chain of `folders` nested folders from `top` down, the top one counted,
// each holding one file; returns the paths of the files.
std::vector<std::wstring> PlantChain(const std::wstring& top, int folders) {
  std::vector<std::wstring> files;
  std::wstring at = top;
  for (int level = 0; level < folders; ++level) {
    CreateDirectoryW(at.c_str(), nullptr);
    files.push_back(at + L"\\f");
    WriteBytes(files.back(), "f");
    at += L"\\d";
  }
  return files;
}

std::vector<std::wstring> PlantFiles(const std::wstring& top, int count) {
  CreateDirectoryW(top.c_str(), nullptr);
  std::vector<std::wstring> files;
  for (int i = 0; i < count; ++i) {
    files.push_back(top + L"\\" + std::to_wstring(i));
    win::ScopedHandle(CreateFileW(files.back().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  }
  return files;
}

// The limits are stated in the README: 64 folders deep, the top one counted,
// and 1,000 entries below the top, counted over the whole tree (the entry
// rows spread theirs over two folders, so that neither holds more than half).
// At the limit the tree goes; one past it, nothing is deleted.
TEST(RemovalWalk, RefusesATreePastItsLimitsBeforeDeletingAnything) {
  ScratchFolder scratch;
  struct Row {
    const char* what;
    bool deep;
    int size;           // folders of the chain, or files in the top folder beside a folder of 500 files
    std::string error;  // after the tree's path; empty: removed
  } rows[] = {
      {"64 folders deep", true, 64, ""},
      {"65 folders deep", true, 65, " is more than 64 folders deep: nothing was removed"},
      // 1,000 entries: 499 files, and one folder holding 500 more.
      {"1,000 entries", false, 499, ""},
      {"1,001 entries", false, 500, " holds more than 1000 entries: nothing was removed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::wstring top = scratch.Path() + L"tree";
    std::vector<std::wstring> files = row.deep ? PlantChain(top, row.size) : PlantFiles(top, row.size);
    if (!row.deep) {
      std::vector<std::wstring> below = PlantFiles(top + L"\\sub", 500);
      files.insert(files.end(), below.begin(), below.end());
    }
    std::string error;
    try {
      RemoveTree(top);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (row.error.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_FALSE(Exists(top));
      continue;
    }
    std::wstring shown = FinalPathOfFolder(top);
    EXPECT_EQ(error, std::string(shown.begin(), shown.end()) + row.error);
    std::size_t left = 0;
    for (const std::wstring& file : files) left += Exists(file);
    EXPECT_EQ(left, files.size()) << "files deleted before the refusal";
    // Emptied from below, the tree goes again.
    for (auto file = files.rbegin(); file != files.rend(); ++file) DeleteFileW(file->c_str());
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(top), ignored);
    ASSERT_FALSE(Exists(top));
  }
}

}  // namespace
}  // namespace drvsetup
