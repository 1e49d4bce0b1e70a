// Wall-clock time: local seconds since 1970-01-01 00:00:00 local time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <sys/time.h>
#include <thread>

#include "vkr/walltime.h"

namespace {

// Local seconds as the C library sees them: Unix time plus the zone's offset
// (daylight saving included) at that instant.
double localSecondsNow()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    std::tm lt;
    localtime_r(&tv.tv_sec, &lt);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(lt.tm_gmtoff) + tv.tv_usec * 1e-6;
}

TEST(WallTime, CountsLocalSecondsSinceTheLocalEpoch)
{
    const double before = localSecondsNow();
    const double t = VKR_system_time(0.0);
    const double after = localSecondsNow();
    EXPECT_GE(t, before - 1e-5);
    EXPECT_LE(t, after + 1e-5);
}

TEST(WallTime, OffsetGivesElapsedSeconds)
{
    const double start = VKR_system_time(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double elapsed = VKR_system_time(start);
    EXPECT_GE(elapsed, 0.049);
    EXPECT_LT(elapsed, 5.0);
    EXPECT_EQ(VKR_system_time(1e12) - VKR_system_time(0.0) < 0, true);
}

TEST(WallTime, MicrosecondGranularity)
{
    // Every reading is a whole number of microseconds (to the double's
    // resolution at this magnitude, about 0.25 us).
    for (int i = 0; i < 20; ++i) {
        const double t = VKR_system_time(0.0);
        const double micros = t * 1e6;
        EXPECT_LT(std::fabs(micros - std::round(micros)), 0.5) << std::fixed << t;
    }
}

}  // namespace
