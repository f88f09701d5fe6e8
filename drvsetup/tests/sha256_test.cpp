// SHA-256 against published test vectors, fed in pieces that cross block and
// padding boundaries, and a provider that does not open.
#include "sha256.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace drvsetup {
namespace {

std::string Digest(const std::string& bytes, std::size_t piece) {
  Sha256 hash;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    hash.Update(bytes.data() + at, bytes.size() - at < piece ? bytes.size() - at : piece);
  return ToHex(hash.Finish());
}

TEST(Sha256, PublishedVectorsInAnyPieces) {
  struct Row {
    std::string input;
    const char* digest;
  } rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes: padding takes a second block
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input.substr(0, 60));
    for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{4096}})
      EXPECT_EQ(Digest(row.input, piece), row.digest) << "pieces of " << piece;
  }
}

TEST(Sha256, ProviderThatDoesNotOpenIsAnError) {
  try {
    Sha256 hash(L"NO-SUCH-HASH");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("SHA-256 provider cannot be opened (NTSTATUS 0xC", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace drvsetup
