# The tunnelling transistor builds (family B): one source compiled once per
# build, all of the newer runtime release. Ports d, g, s, b; pAuxVars[1]
# holds the b-ground branch current; real parameters P0..P35, the polarity I0.
set(VKR_TFET_BUILDS B138 B143 B144 B145 B146 B147 B229 B230 B133 B134 B139 B148 B149)
foreach(build IN LISTS VKR_TFET_BUILDS)
  vkr_add_module_build(${build}
    SOURCES build.cpp
    RELEASES newer
    CONFIG_LABEL tunnelling_transistor
    PORTS d g s b
    AUX 2
    REAL 36
    INT 1)
endforeach()

# The drain-source, 118-variable and older-form builds.
include(${CMAKE_CURRENT_LIST_DIR}/builds_40.cmake)
