#include "text.h"

#include "framework/framework.h"

namespace drvsetup {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = static_cast<int>(text.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

std::string DescribeSystemError(DWORD error) {
  wchar_t reason[1024];
  if (!framework::FileError(error, L"").GetErrorMessage(reason, 1024)) reason[0] = L'\0';
  return Utf8(reason);
}

}  // namespace drvsetup
