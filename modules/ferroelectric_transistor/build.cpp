// One ferroelectric transistor build; the library machinery compiles this
// source once per build, naming the build in VKR_BUILD_ID and the records
// header of its frame in VKR_FET_RECORDS (builds*.cmake), so that a record
// edit recompiles that frame's builds only.
#include VKR_FET_RECORDS

VKR_MODULE_DEFINE(vkr::fet::VKR_BUILD_ID)
