// Wide text to UTF-8, against the bytes the UTF-8 encoding fixes for each character.
#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, EveryCharacterAsItsUtf8Bytes) {
  struct Row {
    const wchar_t* wide;
    std::string utf8;
  } rows[] = {
      {L"probe.exe", "probe.exe"},
      {L"\u043f\u0440\u043e\u0431\u0430", "\xD0\xBF\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB0"},  // Cyrillic: two bytes each
      {L"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},                                        // two and three bytes
      {L"\U0001D11E", "\xF0\x9D\x84\x9E"},  // a surrogate pair is one character of four bytes
      {L"a\xD800z", "a\xEF\xBF\xBDz"},      // a lone surrogate becomes U+FFFD
      {L"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.utf8);
    EXPECT_EQ(win::Utf8(row.wide), row.utf8);
    EXPECT_EQ(win::Utf8(std::wstring(row.wide)), row.utf8);
  }
  EXPECT_EQ(win::Utf8(static_cast<const wchar_t*>(nullptr)), "");
}

TEST(Utf8, AViewIsConvertedToItsEndNotToTheFirstNul) {
  const wchar_t text[] = L"ab\0\u0436";
  EXPECT_EQ(win::Utf8(std::wstring_view(text, 4)), std::string("ab\0\xD0\xB6", 5));
  EXPECT_EQ(win::Utf8(std::wstring_view(text, 1)), "a");
}

}  // namespace
