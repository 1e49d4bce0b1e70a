# The charge-port frame (fet_charge_port_frame.h): ports d g s b gfe qin,
# internal di si, the branch currents of g-gfe and qin-ground, 33 reals, 2
# integers, the initial-step event; A059's builds of the older runtime
# release, A043's of the newer.
set(VKR_FET_CHARGE_PORT_OLDER_BUILDS A059 A060 A062
    A166 A061 A054 A055 A056 A064                # initial polarisation and offset
    A070 A065 A071 A072 A074 A058 A063           # also the net charge
    A057 A066 A067 A068 A069 A171                # also the port's charge
    A170 A168 A169 A167 A172 A173 A174)          # the port carries the polarisation
set(VKR_FET_CHARGE_PORT_NEWER_BUILDS A043 A042 A044 A045 A132)
vkr_fet_check_records(fet_charge_port_builds.h
  BUILDS ${VKR_FET_CHARGE_PORT_OLDER_BUILDS} ${VKR_FET_CHARGE_PORT_NEWER_BUILDS})
foreach(build IN LISTS VKR_FET_CHARGE_PORT_OLDER_BUILDS VKR_FET_CHARGE_PORT_NEWER_BUILDS)
  if(build IN_LIST VKR_FET_CHARGE_PORT_OLDER_BUILDS)
    set(release older)
  else()
    set(release newer)
  endif()
  vkr_add_fet_build(${build} fet_charge_port_builds.h
    RELEASES ${release}
    PORTS d g s b gfe qin
    INTERNAL di si
    AUX 4
    REAL 33 INT 2 EVENTS 1)
endforeach()
