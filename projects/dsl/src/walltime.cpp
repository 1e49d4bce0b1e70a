/* Wall-clock time: local calendar time in seconds since 1970-01-01 00:00:00
 * local time, with microsecond resolution. */
#include "vkr/walltime.h"

#include <cstdint>
#include <limits>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace {

/* The fixed epoch, formed once per process (thread-safe initialisation). */
const boost::posix_time::ptime &epoch()
{
    static const boost::posix_time::ptime e(boost::gregorian::date(1970, 1, 1));
    return e;
}

}  // namespace

extern "C" double VKR_system_time(double offset)
{
    /* The calendar library reports a failed local-time conversion or an
     * invalid day of month by an exception; it must not leave this call. */
    try {
        const boost::posix_time::ptime now = boost::posix_time::microsec_clock::local_time();
        const int64_t micros = (now - epoch()).total_microseconds();
        const int64_t nanos = micros * 1000;
        return static_cast<double>(nanos) * 1e-9 - offset;
    } catch (...) {
        return std::numeric_limits<double>::quiet_NaN();
    }
}
