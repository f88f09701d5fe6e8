// Status codes, thread tables and usage tables as text, exactly.
#include <gtest/gtest.h>

#include "inventory/inventory_text.h"

namespace cpuplace {
namespace {

TEST(InventoryText, StatusCodesCarryTheirNames) {
  EXPECT_EQ(StatusText(0), "0 (ERROR_SUCCESS)");
  EXPECT_EQ(StatusText(87), "87 (ERROR_INVALID_PARAMETER)");
  EXPECT_EQ(StatusText(1168), "1168 (ERROR_NOT_FOUND)");
  EXPECT_EQ(StatusText(0xE0170001u), "3759603713 (ERROR_CPU_SET_CONFLICT)");
  EXPECT_EQ(StatusText(0xC0000022u), "0xC0000022 (NTSTATUS)");
  EXPECT_EQ(StatusText(4242), "4242 (error)");
}

TEST(InventoryText, ThreadTableShowsMillisecondsAndMarks) {
  const std::vector<ThreadRow> rows = {
      {0x1c, 0x03, 150000, 25000, 20000, 12.5, 0, 0xFF, 0x5, 0, 3, "render"},
      {0x20, 0x04, 0, 0, 0, 0.0, 1, 0x1, 0, 1, 0, ""},
  };
  EXPECT_EQ(FormatThreadTable(rows),
            "tid       flags    user ms  kernel ms   delta ms   cpu %  group  affinity            cpusets             "
            "ideal  description\n"
            "28        M*          15.0        2.5        2.0   12.50      0  0xff                0x5                 "
            "0:3    render\n"
            "32        --           0.0        0.0        0.0    0.00      1  0x1                 0x0                 "
            "1:0    -\n");
}

TEST(InventoryText, UsageTableInTheGivenOrder) {
  EXPECT_EQ(FormatUsageTable(37.25, {{42, 25.0, 0, "game.exe"}, {7, 0.5, 5, ""}}),
            "total CPU 37.2%\n"
            "pid        cpu %  access                     name\n"
            "42         25.00  ok                         game.exe\n"
            "7           0.50  5 (ERROR_ACCESS_DENIED)    -\n");
}

}  // namespace
}  // namespace cpuplace
