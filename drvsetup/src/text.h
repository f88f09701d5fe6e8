#pragma once
// The narrow text drvsetup prints for the system's wide text: names and paths
// through win::Utf8 (common/utf8.h), and the system's descriptions of its errors.
#include <windows.h>

#include <string>

#include "utf8.h"

namespace drvsetup {

// The platform's description of the system error `error`, as one line of UTF-8
// text (empty when the system has none).
std::string DescribeSystemError(DWORD error);

}  // namespace drvsetup
