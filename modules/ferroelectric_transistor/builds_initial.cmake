# The initial-step frame (fet_initial_frame.h): ports d g s b gfe, internal
# di si, the g-gfe branch current, 33 reals, 2 integers, the initial-step
# event; older runtime release.
set(VKR_FET_INITIAL_STEP_BUILDS
  A090 A087 A089 A091 A092 A094 A097
  A088 A093 A053 A084 A085 A098 A086
  A100 A101 A195 A099 A095 A079 A078)
foreach(build IN LISTS VKR_FET_INITIAL_STEP_BUILDS)
  vkr_add_module_build(${build}
    SOURCES build.cpp
    RELEASES older
    CONFIG_LABEL ferroelectric_transistor
    PORTS d g s b gfe
    INTERNAL di si
    AUX 3
    REAL 33 INT 2 EVENTS 1)
endforeach()
