# The single time-derivative build of the ferroelectric transistor (family
# A), fet_single_ddt_frame.h, older runtime release: ports d g s b, internal
# di gfe si, the g-gfe branch current after them, 33 reals, 2 integers, no
# event.
vkr_fet_check_records(fet_single_ddt_builds.h BUILDS A073)
vkr_add_fet_build(A073 fet_single_ddt_builds.h
  RELEASES older
  PORTS d g s b
  INTERNAL di gfe si
  AUX 4
  REAL 33 INT 2 EVENTS 0)
