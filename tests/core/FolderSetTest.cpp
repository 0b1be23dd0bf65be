#include <gtest/gtest.h>

#include "scan/FolderSet.h"

namespace quenrel {
namespace {

TEST(FolderSet, TellsEachIdentityOnceThroughEveryGrowth)
{
    FolderSet set;
    for (uint64_t i = 0; i < 5000; ++i) {
        // Same index on two volumes, and the all-zero identity, are folders of their own.
        ASSERT_TRUE(set.Insert({i % 2, i / 2})) << i;
    }
    for (uint64_t i = 0; i < 5000; ++i) ASSERT_FALSE(set.Insert({i % 2, i / 2})) << i;
    EXPECT_EQ(set.Size(), 5000u);
    EXPECT_LE(set.BytesUsed(), 5000u * 64);
    set.Clear();
    EXPECT_TRUE(set.Insert({0, 0}));
    EXPECT_EQ(set.Size(), 1u);
}

}  // namespace
}  // namespace quenrel
