// The host records are checked field by field at compile time in records.h;
// this test makes sure both runtime releases compile them and that the
// release switch reaches the test binaries.
#include <gtest/gtest.h>

#include "vkr/records.h"

TEST(Records, SizesOfSharedRecords)
{
    EXPECT_EQ(sizeof(s_VKR_ContribLoader), 272u);
    EXPECT_EQ(sizeof(s_VKR_StateVar), 48u);
    EXPECT_EQ(offsetof(s_VKR_DeviceInst, pSerializer), 0x138u);
    EXPECT_TRUE(VKR_NEWER_RELEASE == 0 || VKR_NEWER_RELEASE == 1);
}
