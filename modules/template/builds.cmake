# The ferroelectric capacitor builds (family C): one source compiled once per
# build. The deliverables are of the older runtime release; the template's
# newer-release form is tested on newer-release test builds of the same code.
set(VKR_CAPACITOR_PARAM_BUILDS C001 C003 C007 C008 C009 C010 C015 C052 C126 C128 C129 C130 C131 C150 C153)
set(VKR_CAPACITOR_BUILTIN_BUILDS C004 C005 C006 C011 C012 C013 C014 C257 C258 C262)
foreach(build IN LISTS VKR_CAPACITOR_PARAM_BUILDS VKR_CAPACITOR_BUILTIN_BUILDS)
  if(build IN_LIST VKR_CAPACITOR_PARAM_BUILDS)
    set(nreal 6)   # mult, feCoeffE, feLength, feCoeffP, feWidth, feThick
  else()
    set(nreal 4)   # mult, feLength, feWidth, feThick
  endif()
  vkr_add_module_build(${build}
    SOURCES capacitor/build.cpp
    RELEASES older newer   # older for the deliverables; newer for template tests
    CONFIG_LABEL ferroelectric_capacitor
    PORTS g s
    AUX 1
    REAL ${nreal})
endforeach()
