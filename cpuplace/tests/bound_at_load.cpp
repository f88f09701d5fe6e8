// Test programs link the core without the DLL entry point, so they bind the
// table once, before any test runs, exactly as loading the DLL would.
#include <gtest/gtest.h>

#include "frame/entry_points.h"

namespace {

class BindAtLoad : public ::testing::Environment {
 public:
  void SetUp() override { cpuplace::BindEntryPointsAtLoad(cpuplace::entryPoints, cpuplace::SystemModuleLookup()); }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new BindAtLoad);

}  // namespace
