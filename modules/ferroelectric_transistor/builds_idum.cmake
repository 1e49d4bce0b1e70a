# The integrator-node frame without operators (fet_idum_frame.h): ports d g
# s b, internal di gfe idum si, the g-gfe branch current, no event; A105
# without idum (gfe a port) and with the initial-step event.
set(VKR_FET_IDUM_BUILDS A219 A217 A218 A220 A221 A224 A225 A178 A176 A048 A049 A123 A205 A206 A222 A226 A183 A223)
vkr_fet_check_records(fet_idum_builds.h BUILDS ${VKR_FET_IDUM_BUILDS} A105)
foreach(build IN LISTS VKR_FET_IDUM_BUILDS)
  vkr_add_fet_build(${build} fet_idum_builds.h
    RELEASES older
    PORTS d g s b
    INTERNAL di gfe idum si
    AUX 5
    REAL 33 INT 2)
endforeach()
vkr_add_switch_gate_build(A105 1 fet_idum_builds.h)
