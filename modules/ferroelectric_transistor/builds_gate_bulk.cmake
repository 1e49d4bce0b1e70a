# The gate-to-bulk frame without operators (fet_gate_bulk_frame.h), older
# runtime release, no events: ports d g s b; internal di, the unread entry,
# gfe, si (spareNode), or di gfe si where a build has no unread entry; the
# gate-dummy builds keep gdum in that entry and their two branch currents
# after si.
set(VKR_FET_GATE_BULK_BUILDS A119 A117 A118 A115 A116 A120 A121 A104 A106 A107 A111 A112 A113
                             A122 A114 A108 A109 A075 A076 A077 A110)
set(VKR_FET_GATE_BULK_COMPACT A115 A116 A111 A112 A113 A114 A108 A109 A075 A076 A077)  # di gfe si
set(VKR_FET_GATE_DUMMY_BUILDS A104 A106 A107 A110)                                      # di gdum gfe si
vkr_fet_check_records(fet_gate_bulk_builds.h
  BUILDS ${VKR_FET_GATE_BULK_BUILDS} SUBSETS VKR_FET_GATE_BULK_COMPACT VKR_FET_GATE_DUMMY_BUILDS)
foreach(build IN LISTS VKR_FET_GATE_BULK_BUILDS)
  if(build IN_LIST VKR_FET_GATE_BULK_COMPACT)
    set(internal di gfe si)
    set(aux 3)
  elseif(build IN_LIST VKR_FET_GATE_DUMMY_BUILDS)
    set(internal di gdum gfe si)
    set(aux 6)
  else()
    set(internal di spareNode gfe si)
    set(aux 4)
  endif()
  vkr_add_fet_build(${build} fet_gate_bulk_builds.h
    RELEASES older
    PORTS d g s b
    INTERNAL ${internal}
    AUX ${aux}
    REAL 33 INT 2 EVENTS 0)
endforeach()
