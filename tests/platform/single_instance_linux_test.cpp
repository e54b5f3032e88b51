/*
 * Checks that a guard sees an earlier live guard of the same name, never one of another name, and
 * stops seeing it once that guard is destroyed.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/single_instance.h"

namespace tarvex {
namespace {

TEST(SingleInstance, SecondGuardSeesTheFirstUntilItGoes) {
    // The run's random seed goes into the name, so differently seeded runs use different markers.
    const std::string name =
        "QimTarvexTest-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
    auto first = std::make_unique<SingleInstanceGuard>(name);
    EXPECT_FALSE(first->anotherCopyRuns());
    {
        SingleInstanceGuard second(name);
        EXPECT_TRUE(second.anotherCopyRuns());
    }
    SingleInstanceGuard other("Other-" + name);
    EXPECT_FALSE(other.anotherCopyRuns());
    first.reset();
    SingleInstanceGuard again(name);
    EXPECT_FALSE(again.anotherCopyRuns());
}

}  // namespace
}  // namespace tarvex
