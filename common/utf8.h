#pragma once
// The one conversion of the system's wide text (UTF-16) to the UTF-8 that
// leaves our programs: JSON documents, reports and console lines. Every
// character survives; a lone surrogate, which no UTF-8 can hold, becomes
// U+FFFD, so the result is always valid UTF-8.
#include <windows.h>

#include <climits>
#include <string>
#include <string_view>

namespace win {

inline std::string Utf8(std::wstring_view text) {
  // Texts here are names and messages, far below INT_MAX characters.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), bytes, nullptr, nullptr);
  return out;
}

// A null pointer, as a record without the text gives it, is empty text.
inline std::string Utf8(const wchar_t* text) { return text == nullptr ? std::string() : Utf8(std::wstring_view(text)); }

}  // namespace win
