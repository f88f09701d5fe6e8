#pragma once
// Fake CPU-set functions over a FakeMachine, installed into the entry-point
// table for the life of a FakePlatform. Opening processes and threads stays
// real, so tests pass their own process and thread IDs.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_machine.h"
#include "frame/entry_points.h"

namespace cpuplace::testing {

// What the fakes saw.
struct FakeCalls {
  std::vector<ULONG> systemReadLengths;  // buffer length of each system-wide read
  int importedReads = 0;                 // reads through the imported function
  int getDefaults = 0;
  int getSelected = 0;
  int setDefaults = 0;
  int setSelected = 0;
  bool setWithNull = false;               // the last set passed a null list
  std::vector<std::uint32_t> lastSetIds;  // the list the last set passed
  PROCESSOR_NUMBER lastIdeal{};
  bool idealPreviousRequested = false;
};

class FakePlatform {
 public:
  // Installs the fakes for `description` (see fake_machine.h); the table as
  // it was comes back at the end of the scope.
  explicit FakePlatform(const std::string& description);
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  FakeMachine& machine() { return machine_; }
  const FakeCalls& calls() const { return calls_; }
  // Every fake throws std::bad_alloc from now on, as a failed allocation would.
  void ThrowOnEveryCall() { throwing_ = true; }

 private:
  friend struct FakeAccess;
  EntryPoints saved_;
  FakeMachine machine_;
  FakeCalls calls_;
  bool throwing_ = false;
};

// Restores the whole entry-point table when it ends, whatever a test changed.
class EntryPointsScope {
 public:
  EntryPointsScope() : saved_(entryPoints) {}
  ~EntryPointsScope() { entryPoints = saved_; }
  EntryPointsScope(const EntryPointsScope&) = delete;
  EntryPointsScope& operator=(const EntryPointsScope&) = delete;

 private:
  EntryPoints saved_;
};

}  // namespace cpuplace::testing
