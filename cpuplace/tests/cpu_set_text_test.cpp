#include <gtest/gtest.h>

#include "topology/cpu_set_text.h"

namespace cpuplace {
namespace {

using Words = std::vector<std::uint64_t>;

TEST(MaskText, ParsesHexOfAnyLengthAndDecimal) {
  struct Case {
    const char* text;
    std::optional<Words> words;
  };
  for (const Case& c :
       {Case{"0x3", Words{3}}, Case{"0XfF", Words{255}}, Case{"5", Words{5}},
        Case{"0xffff0000000000000001", Words{1, 0xffff}}, Case{"0x00000000000000010000000000000000", Words{0, 1}},
        Case{"18446744073709551615", Words{~std::uint64_t{0}}}, Case{"18446744073709551616", std::nullopt},
        Case{"", std::nullopt}, Case{"0x", std::nullopt}, Case{"0x1g", std::nullopt}, Case{"-1", std::nullopt},
        Case{"1,2", std::nullopt}}) {
    EXPECT_EQ(ParseMaskWords(c.text), c.words) << c.text;
  }
}

TEST(MaskText, FormatsHighestWordFirst) {
  EXPECT_EQ(FormatMaskWords({}), "0x0");
  EXPECT_EQ(FormatMaskWords({0, 0}), "0x0");
  EXPECT_EQ(FormatMaskWords({0xff}), "0xff");
  EXPECT_EQ(FormatMaskWords({1, 0xffff}), "0xffff0000000000000001");
  EXPECT_EQ(FormatMaskWords({5, 0}), "0x5");
  EXPECT_EQ(ParseMaskWords(FormatMaskWords({1, 0xffff})), (Words{1, 0xffff}));
}

TEST(MaskText, TableHasOneLinePerCpuSet) {
  const std::string table =
      FormatCpuSetTable({{0, 0x100, 0, 0, 0, 0, 1, false, false, false}, {41, 0x229, 1, 1, 1, 1, 0, true, true, true}});
  EXPECT_EQ(table,
            "index  id          group  lp   numa  llc  eff  flags\n"
            "    0  0x00000100      0    0     0    0    1  -\n"
            "   41  0x00000229      1    1     1    1    0  parked allocated(target)\n");
}

}  // namespace
}  // namespace cpuplace
