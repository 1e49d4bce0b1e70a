# The ferroelectric-dielectric stack builds (family D): one source compiled
# once per build, all of the older runtime release.
set(VKR_STACK_EVENT_BUILDS D235 D236 D237 D238 D239 D240 D241 D242 D243 D244 D245 D246 D247 D248 D249 D250)
set(VKR_STACK_OPERATOR_BUILDS ${VKR_STACK_EVENT_BUILDS} D251 D252 D253 D254 D255 D256)
set(VKR_STACK_NODE_BUILDS D259 D260 D261)
foreach(build IN LISTS VKR_STACK_OPERATOR_BUILDS VKR_STACK_NODE_BUILDS ITEMS D263)
  set(events 0)
  set(internal "")
  if(build IN_LIST VKR_STACK_EVENT_BUILDS)
    set(events 1)
  endif()
  if(build IN_LIST VKR_STACK_OPERATOR_BUILDS)
    set(aux 1)     # the layer's branch current
  else()
    set(aux 2)     # [idum], then the layer's branch current
  endif()
  if(build IN_LIST VKR_STACK_NODE_BUILDS)
    set(internal INTERNAL idum)
  endif()
  vkr_add_module_build(${build}
    SOURCES build.cpp
    RELEASES older
    CONFIG_LABEL ferroelectric_stack
    PORTS g gfe s
    ${internal}
    AUX ${aux}
    REAL 12
    EVENTS ${events})
endforeach()
