# The eight-term builds of the ferroelectric transistor (family A),
# fet_eight_term_frame.h, of the switching-gate instance shape
# (builds.cmake), with the initial-step event except where nothing, the
# parameter-only statements or the running analysis trigger Qginit.
set(VKR_FET_EIGHT_TERM_BUILDS
  A027 A028 A029 A021 A025 A026 A034 A017 A016
  A019 A023 A024 A022 A018 A020 A033 A141
  A142 A040 A031 A135 A136 A137
  A140 A030 A039 A046)
set(VKR_FET_EIGHT_TERM_NO_EVENT_BUILDS A142 A040 A031 A135 A136 A137 A140 A030 A039 A046)
vkr_fet_check_records(fet_eight_term_builds.h
  BUILDS ${VKR_FET_EIGHT_TERM_BUILDS} SUBSETS VKR_FET_EIGHT_TERM_NO_EVENT_BUILDS)

foreach(build IN LISTS VKR_FET_EIGHT_TERM_BUILDS)
  if(build IN_LIST VKR_FET_EIGHT_TERM_NO_EVENT_BUILDS)
    vkr_add_switch_gate_build(${build} 0 fet_eight_term_builds.h)
  else()
    vkr_add_switch_gate_build(${build} 1 fet_eight_term_builds.h)
  endif()
endforeach()
