#include "text.h"

#include "framework/framework.h"

namespace drvsetup {

std::string DescribeSystemError(DWORD error) {
  wchar_t reason[1024];
  if (!framework::FileError(error, L"").GetErrorMessage(reason, 1024)) reason[0] = L'\0';
  return win::Utf8(reason);
}

}  // namespace drvsetup
