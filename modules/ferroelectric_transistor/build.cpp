// One ferroelectric transistor build; the library machinery compiles this
// source once per build, naming the build in VKR_BUILD_ID and the records
// header of its frame in VKR_FET_RECORDS (builds*.cmake), so that a record
// edit recompiles that frame's builds only.
#include VKR_FET_RECORDS

// The release the build's cmake list names is the one its record is written
// for: a build of the newer release takes the guarded exponential, one of
// the older release the math library's.
static_assert(vkr::fet::VKR_BUILD_ID::Traits::guardedExp == (VKR_NEWER_RELEASE != 0),
              "family A: the build's release in builds*.cmake disagrees with its record's guardedExp");

VKR_MODULE_DEFINE(vkr::fet::VKR_BUILD_ID)
