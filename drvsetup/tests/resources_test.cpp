// The resources of the built drvsetup.exe as the system's loader reads them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace drvsetup {
namespace {

using test::BuildPath;

class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExW(BuildPath(L"DRVSETUP_TEST_PROGRAM").c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override { FreeLibrary(module_); }

  // Returns the bytes of one resource in US English, or "missing".
  std::string Resource(LPCWSTR type, int id) {
    HRSRC r = FindResourceExW(module_, type, MAKEINTRESOURCEW(id), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (r == nullptr) return "missing";
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module_, r)));
    return std::string(bytes, SizeofResource(module_, r));
  }

  HMODULE module_ = nullptr;
};

TEST_F(ProgramResources, CarriesBothPayloadsAsUsEnglishRcData) {
  EXPECT_TRUE(Resource(RT_RCDATA, 101) == test::ReadBytes(BuildPath(L"DRVSETUP_TEST_EXTRACTOR")));
  EXPECT_TRUE(Resource(RT_RCDATA, 102) == test::ReadBytes(BuildPath(L"DRVSETUP_TEST_ARCHIVE")));
}

TEST_F(ProgramResources, ManifestAsksForAdministratorAndDeclaresDpiAwareness) {
  std::string manifest = Resource(RT_MANIFEST, 1);
  EXPECT_NE(manifest.find(R"(level="requireAdministrator")"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find(R"(uiAccess="false")"), std::string::npos);
  EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);
  EXPECT_NE(Resource(RT_GROUP_ICON, 1), "missing");
}

TEST_F(ProgramResources, VersionResource) {
  std::wstring program = BuildPath(L"DRVSETUP_TEST_PROGRAM");
  DWORD size = GetFileVersionInfoSizeW(program.c_str(), nullptr);
  ASSERT_GT(size, 0U);
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002U);
  EXPECT_EQ(fixed->dwFileVersionLS, 0U);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010002U);

  DWORD* translation = nullptr;
  ASSERT_TRUE(
      VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
  ASSERT_EQ(length, 4U);
  EXPECT_EQ(*translation, 0x04b00409U);

  auto text = [&](const std::wstring& field) {
    wchar_t* value = nullptr;
    UINT chars = 0;
    std::wstring key = L"\\StringFileInfo\\040904b0\\" + field;
    if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars))
      return std::wstring(L"missing");
    return std::wstring(value);
  };
  EXPECT_EQ(text(L"FileDescription"), L"Ruvex Driver Installer & Uninstaller");
  EXPECT_EQ(text(L"ProductName"), L"Ruvex Driver Installer & Uninstaller");
  EXPECT_EQ(text(L"FileVersion"), L"1.2.0.0");
  EXPECT_EQ(text(L"ProductVersion"), L"1.2.0.0");
  EXPECT_EQ(text(L"InternalName"), L"drvsetup.exe");
  EXPECT_EQ(text(L"OriginalFilename"), L"drvsetup.exe");
}

}  // namespace
}  // namespace drvsetup
