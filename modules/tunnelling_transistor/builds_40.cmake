# The tunnelling transistor builds without gate branches, with 118 variables
# or of the older form (builds_40.h), all of the newer runtime release. Ports
# d, g, s, b; pAuxVars[1] holds the b-ground branch current; the polarity I0.
# The older form reads P0..P27, without its linear capacitance P0..P26.
set(VKR_TFET_BUILDS_40 B159 B228 B233 B160 B158 B152 B232 B154 B155 B161 B156 B231 B165 B234)
foreach(build IN LISTS VKR_TFET_BUILDS_40)
  if(build MATCHES "^B(156|231)$")
    set(nreal 28)
  elseif(build MATCHES "^B(165|234)$")
    set(nreal 27)
  else()
    set(nreal 36)
  endif()
  vkr_add_module_build(${build}
    SOURCES build40.cpp
    RELEASES newer
    CONFIG_LABEL tunnelling_transistor
    PORTS d g s b
    AUX 2
    REAL ${nreal}
    INT 1)
endforeach()
