// The RAR5 subset: encoding details, round trips and damaged input. Runs
// natively under the sanitizers and in the 32-bit build.
#include "rar5.h"

#include <gtest/gtest.h>

namespace rar5 {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Rar5, Crc32AndVariableLengthNumbers) {
  EXPECT_EQ(Crc32(Bytes("123456789")), 0xCBF43926U);
  EXPECT_EQ(Crc32(Bytes("6789"), Crc32(Bytes("12345"))), 0xCBF43926U);
  struct Case {
    std::uint64_t value;
    std::vector<std::uint8_t> encoded;
  };
  for (const Case& c : std::vector<Case>{{0, {0x00}},
                                         {127, {0x7F}},
                                         {128, {0x80, 0x01}},
                                         {16384, {0x80, 0x80, 0x01}},
                                         {0xFFFFFFFFULL, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}}}) {
    std::vector<std::uint8_t> out;
    AppendVint(out, c.value);
    EXPECT_EQ(out, c.encoded) << c.value;
  }
}

TEST(Rar5, RoundTripKeepsOrderNamesAndBytes) {
  std::vector<Entry> entries = {{"Zeta.bin", {}}, {"alpha.txt", Bytes("alpha\r\n")}, {"sub/inner.dat", {}}};
  for (int i = 0; i < 70000; ++i) entries[2].data.push_back(static_cast<std::uint8_t>(i * 7));  // sizes above 2^16
  std::vector<std::uint8_t> archive = WriteStoredArchive(entries);
  ASSERT_TRUE(std::equal(std::begin(kSignature), std::end(kSignature), archive.begin()));
  std::vector<ReadEntry> read = ReadStoredArchive(archive);
  ASSERT_EQ(read.size(), entries.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].name, entries[i].name);
    EXPECT_EQ(read[i].data, entries[i].data);
    EXPECT_TRUE(read[i].crc_ok);
  }
  EXPECT_THROW(WriteStoredArchive({{"", {}}}), std::invalid_argument);
}

TEST(Rar5, EveryTruncationIsAFormatError) {
  std::vector<std::uint8_t> archive = WriteStoredArchive({{"a", Bytes("first")}, {"b", Bytes("second")}});
  for (std::size_t n = 0; n < archive.size(); ++n)
    EXPECT_THROW(ReadStoredArchive(std::span(archive).first(n)), FormatError) << n;
}

TEST(Rar5, DamagedDataIsFlaggedDamagedHeadersAreRefused) {
  std::vector<std::uint8_t> archive = WriteStoredArchive({{"a", Bytes("first")}, {"b", Bytes("second")}});
  auto data = archive;
  data[data.size() - 9] ^= 0x01;
  std::vector<ReadEntry> read = ReadStoredArchive(data);
  ASSERT_EQ(read.size(), 2U);
  EXPECT_TRUE(read[0].crc_ok);
  EXPECT_FALSE(read[1].crc_ok);
  // Any single flipped bit in the headers (signature, main, first file) is caught.
  for (std::size_t i = 0; i < 8 + 8 + 19; ++i) {
    auto header = archive;
    header[i] ^= 0x04;
    EXPECT_THROW(ReadStoredArchive(header), FormatError) << i;
  }
}

// Builds one block the way the writer does, for block kinds it never writes.
std::vector<std::uint8_t> Block(std::vector<std::uint8_t> body) {
  std::vector<std::uint8_t> sized;
  AppendVint(sized, body.size());
  sized.insert(sized.end(), body.begin(), body.end());
  std::vector<std::uint8_t> out(4);
  std::uint32_t crc = Crc32(sized);
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
  out.insert(out.end(), sized.begin(), sized.end());
  return out;
}

TEST(Rar5, ServiceBlocksAreSkippedEncryptionAndCompressionRefused) {
  std::vector<std::uint8_t> archive = WriteStoredArchive({{"a", Bytes("first")}});
  std::size_t after_main = 8 + 8;  // signature, main block
  // Service block "CMT" with 3 data bytes after the main header.
  std::vector<std::uint8_t> service = Block({3, 0x02, 3, 0, 3, 0, 0, 0, 3, 'C', 'M', 'T'});
  service.insert(service.end(), {'x', 'y', 'z'});
  auto with_service = archive;
  with_service.insert(with_service.begin() + static_cast<long>(after_main), service.begin(), service.end());
  ASSERT_EQ(ReadStoredArchive(with_service).size(), 1U);

  auto encrypted = archive;
  std::vector<std::uint8_t> encryption = Block({4, 0, 0, 0});
  encrypted.insert(encrypted.begin() + static_cast<long>(after_main), encryption.begin(), encryption.end());
  EXPECT_THROW(ReadStoredArchive(encrypted), FormatError);

  // A file block whose compression field asks for method 1 (compressed).
  std::vector<std::uint8_t> compressed(std::begin(kSignature), std::end(kSignature));
  auto main_block = Block({1, 0, 0});
  compressed.insert(compressed.end(), main_block.begin(), main_block.end());
  auto file = Block({2, 0x02, 1, 0x00, 1, 0x20, 0x80, 0x01, 0, 1, 'c'});
  compressed.insert(compressed.end(), file.begin(), file.end());
  compressed.push_back('z');
  auto end_block = Block({5, 0, 0});
  compressed.insert(compressed.end(), end_block.begin(), end_block.end());
  EXPECT_THROW(ReadStoredArchive(compressed), FormatError);
}

}  // namespace
}  // namespace rar5
