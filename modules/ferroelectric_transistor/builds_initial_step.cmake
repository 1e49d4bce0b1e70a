# The initial-step frame (fet_initial_step_frame.h): ports d g s b gfe, internal
# di si, the g-gfe branch current, 33 reals, 2 integers, the initial-step
# event but in the builds without one; older runtime release.
set(VKR_FET_INITIAL_STEP_BUILDS
  A090 A087 A089 A091 A092 A094 A097
  A088 A093 A053 A084 A085 A098 A086
  A100 A101 A195 A099 A095 A079 A078
  A151 A182 A204 A181 A184 A186 A212
  A194 A193 A192 A191 A083 A082 A188 A189
  A190 A196 A197 A185 A187 A200 A201 A202 A203 A198 A199
  A080 A081 A102 A096 A103 A209 A210 A211 A215 A216)
set(VKR_FET_INITIAL_STEP_NO_EVENT_BUILDS A184 A186 A212 A102 A096 A103 A211)
vkr_fet_check_records(fet_initial_step_builds.h
  BUILDS ${VKR_FET_INITIAL_STEP_BUILDS} SUBSETS VKR_FET_INITIAL_STEP_NO_EVENT_BUILDS)
foreach(build IN LISTS VKR_FET_INITIAL_STEP_BUILDS)
  if(build IN_LIST VKR_FET_INITIAL_STEP_NO_EVENT_BUILDS)
    set(events 0)
  else()
    set(events 1)
  endif()
  vkr_add_switch_gate_build(${build} ${events} fet_initial_step_builds.h)
endforeach()
