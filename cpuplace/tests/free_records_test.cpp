// The two free routines release every block of a record: checked by the leak
// checker of the native build right after the frees (a free routine that
// dropped the entries would leave one block per record behind).
#include <gtest/gtest.h>

#include <cstdlib>

#include "frame/free_records.h"

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define CPUPLACE_HAVE_LEAK_CHECK 1
#endif

namespace cpuplace {
namespace {

// Counted arrays of the shapes the library returns: entries of 8, 12 and 72
// bytes after the common count and pointer.
TEST(FreeRecordsLeakCheck, EveryBlockOfEveryRecordIsReleased) {
#ifndef CPUPLACE_HAVE_LEAK_CHECK
  GTEST_SKIP() << "needs the leak checker of the native sanitizer build";
#else
  for (const std::size_t entryBytes : {std::size_t{8}, std::size_t{12}, std::size_t{72}}) {
    for (unsigned count : {1u, 3u, 100u}) {
      auto* record = static_cast<CountedArrayHead*>(std::calloc(1, 32));
      ASSERT_NE(record, nullptr);
      record->count = count;
      record->items = std::malloc(entryBytes * count);
      FreeCountedArray(record);
    }
  }
  for (int k = 0; k < 3; ++k) FreeFlatRecord(std::calloc(1, 56));
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a free routine left blocks behind";
#endif
}

}  // namespace
}  // namespace cpuplace
