# The ferroelectric transistor builds of the switching-gate frame (family A):
# one source compiled once per build, all of the older runtime release. The
# family has two model identifiers; a build held twice in a library takes the
# second one on its second entry (config=ferroelectric_transistor_2).
foreach(build A002 A041 A124 A125 A127)
  vkr_add_module_build(${build}
    SOURCES build.cpp
    RELEASES older
    CONFIG_LABEL ferroelectric_transistor
    PORTS d g s b gfe
    INTERNAL di si
    AUX 3
    REAL 33 INT 2 EVENTS 1)
endforeach()
