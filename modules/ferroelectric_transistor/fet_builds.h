// Every ferroelectric transistor build's record, for the tests that reach
// builds of several frames; a build's own translation unit includes only
// its group's records header (VKR_FET_RECORDS, named in builds*.cmake).
// Each build is its reference build plus its edits, as a traits record over
// its frame (see README.md for how records, frames and the core fit
// together).
//
//   SwitchGateFrame (fet_switch_frame.h): A002 and A041, A124, A125, A127,
//   in fet_switch_builds.h.
//   LeakIntegralFrame (fet_leak_frame.h): A036 and A035, A032, A037, A038,
//   in fet_leak_builds.h.
//   EightTermFrame (fet_eight_term_frame.h): A027 and A028, A029, A021,
//   A025, A026, A034, A017, A016 and the variants A019, A023, A024, A022,
//   A018, A020, A033, A141, A142, A031, A135, A136, A137, A040, A140, A030,
//   A039, A046, in fet_eight_term_builds.h.
//   SingleDdtFrame (fet_single_ddt_frame.h): A073, in fet_single_ddt_builds.h.
//   The integral-derivative frames: their records in fet_idt_builds.h.
//   IdumFrame (fet_idum_frame.h), records in fet_idum_builds.h: A219 and
//   A217, A218, A220, A221, A224, A105, A225, A178, A176; A205 and A206,
//   A222, A226, A183, A223; with the gate capacitance on idum A048, A049,
//   A123.
//   GateBulkFrame (fet_gate_bulk_frame.h), records in fet_gate_bulk_builds.h:
//   A119 and A117, A118, A115, A116, A120, A121, A104, A106, A107, A111,
//   A112, A113; A122 and A114, A108, A109, A075, A076, A077, A110.
//   ChargePortFrame (fet_charge_port_frame.h), records in
//   fet_charge_port_builds.h:
//   A059 and A060, A062, A166, A061, A054, A055, A056, A064, A070, A065,
//   A071, A072, A074, A058, A063, A057, A066, A067, A068, A069, A171; with
//   the port carrying the polarisation A170, A168, A169, A167, A172, A173,
//   A174; A043 and A042, A044, A045, A132 (newer release).
//   InitialStepFrame (fet_initial_step_frame.h), records in
//   fet_initial_step_builds.h:
//   A090 and A087, A089, A091, A092, A094, A097, A088, A093, A053, A084,
//   A085, A098, A086, A100; A100's A101, A195, A099, A095, A079, A078;
//   A151 and A182, A204, A181, A184, A186, A212; A194 and A193, A192, A191,
//   A189, A083, A082, A188, A190, A196, A197, A185, A187, A200, A201, A202,
//   A203, A198, A199, A080, A081, A102, A096, A103, A209, A210, A211, A215,
//   A216.
#pragma once

#include "fet_charge_port_builds.h"
#include "fet_core.h"
#include "fet_eight_term_builds.h"
#include "fet_gate_bulk_builds.h"
#include "fet_idt_builds.h"
#include "fet_idum_builds.h"
#include "fet_initial_step_builds.h"
#include "fet_single_ddt_builds.h"
#include "fet_leak_frame.h"
#include "fet_switch_frame.h"
#include "fet_switch_builds.h"
#include "fet_leak_builds.h"
