#pragma once
// The narrow text drvsetup prints for wide text of the system: names, paths
// and the system's descriptions of its errors, all as UTF-8.
#include <windows.h>

#include <string>

namespace drvsetup {

// `text` as UTF-8; characters that have no UTF-8 form (a lone surrogate) become U+FFFD.
std::string Utf8(const std::wstring& text);

// The platform's description of the system error `error`, as one line of UTF-8
// text (empty when the system has none).
std::string DescribeSystemError(DWORD error);

}  // namespace drvsetup
