# The integral-derivative builds of the ferroelectric transistor (family A),
# older runtime release, no events: the potential-branch frame
# (fet_branch_frame.h) and the flow frame (fet_flow_frame.h), by the place
# of gfe among the instance's variables. A potential-branch build keeps its
# g-gfe branch current in the aux entry after its internal nodes.
set(VKR_FET_BRANCH_GATE_BUILDS A179 A177 A175 A180 A208 A207 A214 A213 A227)
set(VKR_FET_FLOW_GATE_BUILDS A047 A164 A051 A050 A157 A162 A163)
set(VKR_FET_GFE_PORT_BUILDS A180 A214 A213 A047 A164)   # d g s b gfe; di si
set(VKR_FET_NO_SPARE_BUILDS A050)                       # d g s b; di gfe si
vkr_fet_check_records(fet_idt_builds.h
  BUILDS ${VKR_FET_BRANCH_GATE_BUILDS} ${VKR_FET_FLOW_GATE_BUILDS}
  SUBSETS VKR_FET_GFE_PORT_BUILDS VKR_FET_NO_SPARE_BUILDS)

foreach(build IN LISTS VKR_FET_BRANCH_GATE_BUILDS VKR_FET_FLOW_GATE_BUILDS)
  if(build IN_LIST VKR_FET_GFE_PORT_BUILDS)
    set(ports d g s b gfe)
    set(internal di si)
  elseif(build IN_LIST VKR_FET_NO_SPARE_BUILDS)
    set(ports d g s b)
    set(internal di gfe si)
  else()
    set(ports d g s b)
    set(internal di gfe spareNode si)
  endif()
  list(LENGTH internal aux)
  if(build IN_LIST VKR_FET_BRANCH_GATE_BUILDS)
    math(EXPR aux "${aux} + 1")
  endif()
  vkr_add_fet_build(${build} fet_idt_builds.h
    RELEASES older
    PORTS ${ports}
    INTERNAL ${internal}
    AUX ${aux}
    REAL 33 INT 2 EVENTS 0)
endforeach()
