# The ferroelectric transistor builds (family A): one source compiled once
# per build, listed by frame; all of the older runtime release but the
# charge-port frame's newer ones. The family
# has two model identifiers; a build held twice in a library takes the
# second one on its second entry (config=ferroelectric_transistor_2).
set(VKR_FET_SWITCH_GATE_BUILDS A002 A041 A124 A125 A127)    # fet_switch_frame.h
set(VKR_FET_LEAK_INTEGRAL_BUILDS A036 A035 A032 A037 A038)  # fet_leak_frame.h

# A build of the switching-gate instance shape: ports d g s b gfe, internal
# di si, the g-gfe branch current, 33 reals, 2 integers, with the given
# number of events (also the shape of the other frames with these ports:
# eight-term, initial-step, and A105 of the integrator-node frame).
function(vkr_add_switch_gate_build build events)
  vkr_add_module_build(${build}
    SOURCES build.cpp
    RELEASES older
    CONFIG_LABEL ferroelectric_transistor
    PORTS d g s b gfe
    INTERNAL di si
    AUX 3
    REAL 33 INT 2 EVENTS ${events})
endfunction()

# Both frames have the initial-step event.
foreach(build IN LISTS VKR_FET_SWITCH_GATE_BUILDS VKR_FET_LEAK_INTEGRAL_BUILDS)
  vkr_add_switch_gate_build(${build} 1)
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
include(${CMAKE_CURRENT_LIST_DIR}/builds_charge.cmake)

# The initial-step frame, in its own list.
include(${CMAKE_CURRENT_LIST_DIR}/builds_initial.cmake)
