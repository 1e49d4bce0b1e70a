# The ferroelectric transistor builds (family A): one source compiled once
# per build, listed by frame; all of the older runtime release but the
# charge-port frame's newer ones. The family
# has two model identifiers; a build held twice in a library takes the
# second one on its second entry (config=ferroelectric_transistor_2).
set(VKR_FET_SWITCH_GATE_BUILDS A002 A041 A124 A125 A127)    # fet_switch_frame.h, fet_switch_builds.h
set(VKR_FET_LEAK_INTEGRAL_BUILDS A036 A035 A032 A037 A038)  # fet_leak_frame.h, fet_leak_builds.h

# A family-A build: build.cpp with its group's records header (VKR_FET_RECORDS),
# so that a record edit recompiles the builds of that header only; the other
# arguments are vkr_add_module_build's.
function(vkr_add_fet_build build records)
  vkr_add_module_build(${build}
    SOURCES build.cpp
    CONFIG_LABEL ferroelectric_transistor
    DEFINITIONS "VKR_FET_RECORDS=\"${records}\""
    ${ARGN})
endfunction()

# A group's cmake lists against its records header: every build of the group
# (BUILDS) has its `using <build> = ...;` in the header and every such line
# names a build of the group; each further list (SUBSETS, by variable name)
# names builds of the group only. Editing the header re-runs the check.
function(vkr_fet_check_records records)
  cmake_parse_arguments(PARSE_ARGV 1 C "" "" "BUILDS;SUBSETS")
  set(path ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${records})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  file(STRINGS ${path} lines REGEX "^using A[0-9]+ = ")
  set(declared "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^using (A[0-9]+) = .*$" "\\1" build "${line}")
    list(APPEND declared ${build})
  endforeach()
  foreach(build IN LISTS C_BUILDS)
    if(NOT build IN_LIST declared)
      message(FATAL_ERROR "family A: build ${build} is listed for ${records} but has no record there")
    endif()
  endforeach()
  foreach(build IN LISTS declared)
    if(NOT build IN_LIST C_BUILDS)
      message(FATAL_ERROR "family A: ${records} has a record of ${build}, which no build list of its frame names")
    endif()
  endforeach()
  foreach(subset IN LISTS C_SUBSETS)
    foreach(build IN LISTS ${subset})
      if(NOT build IN_LIST C_BUILDS)
        message(FATAL_ERROR "family A: ${subset} names ${build}, which is not a build of ${records}")
      endif()
    endforeach()
  endforeach()
endfunction()

# A build of the switching-gate instance shape: ports d g s b gfe, internal
# di si, the g-gfe branch current, 33 reals, 2 integers, with the given
# number of events (also the shape of the other frames with these ports:
# eight-term, initial-step, and A105 of the integrator-node frame), its
# records in the given header.
function(vkr_add_switch_gate_build build events records)
  vkr_add_fet_build(${build} ${records}
    RELEASES older
    PORTS d g s b gfe
    INTERNAL di si
    AUX 3
    REAL 33 INT 2 EVENTS ${events})
endfunction()

# Both frames have the initial-step event.
vkr_fet_check_records(fet_switch_builds.h BUILDS ${VKR_FET_SWITCH_GATE_BUILDS})
vkr_fet_check_records(fet_leak_builds.h BUILDS ${VKR_FET_LEAK_INTEGRAL_BUILDS})
foreach(build IN LISTS VKR_FET_SWITCH_GATE_BUILDS)
  vkr_add_switch_gate_build(${build} 1 fet_switch_builds.h)
endforeach()
foreach(build IN LISTS VKR_FET_LEAK_INTEGRAL_BUILDS)
  vkr_add_switch_gate_build(${build} 1 fet_leak_builds.h)
endforeach()

# The eight-term frame and the integral-derivative frames, in their own lists.
include(${CMAKE_CURRENT_LIST_DIR}/builds_eight_term.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/builds_single_ddt.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/builds_idt.cmake)
# The integrator-node frame without operators, in its own list.
include(${CMAKE_CURRENT_LIST_DIR}/builds_idum.cmake)
# The gate-to-bulk frame without operators, in its own list.
include(${CMAKE_CURRENT_LIST_DIR}/builds_gate_bulk.cmake)

# The charge-port frame, in its own list.
include(${CMAKE_CURRENT_LIST_DIR}/builds_charge_port.cmake)

# The initial-step frame, in its own list.
include(${CMAKE_CURRENT_LIST_DIR}/builds_initial_step.cmake)
