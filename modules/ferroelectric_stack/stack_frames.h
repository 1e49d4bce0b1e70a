// Ferroelectric-dielectric stack: the frame of every build, by build name.
#pragma once

#include "node_frame.h"
#include "ops_frame.h"

namespace vkr::stack {

using Frame_D235 = OpsFrame<kD235>;
using Frame_D236 = OpsFrame<kD236>;
using Frame_D237 = OpsFrame<kD237>;
using Frame_D238 = OpsFrame<kD238>;
using Frame_D239 = OpsFrame<kD239>;
using Frame_D240 = OpsFrame<kD240>;
using Frame_D241 = OpsFrame<kD241>;
using Frame_D242 = OpsFrame<kD242>;
using Frame_D243 = OpsFrame<kD243>;
using Frame_D244 = OpsFrame<kD244>;
using Frame_D245 = OpsFrame<kD245>;
using Frame_D246 = OpsFrame<kD246>;
using Frame_D247 = OpsFrame<kD247>;
using Frame_D248 = OpsFrame<kD248>;
using Frame_D249 = OpsFrame<kD249>;
using Frame_D250 = OpsFrame<kD250>;
using Frame_D251 = OpsFrame<kD251>;
using Frame_D252 = OpsFrame<kD252>;
using Frame_D253 = OpsFrame<kD253>;
using Frame_D254 = OpsFrame<kD254>;
using Frame_D255 = OpsFrame<kD255>;
using Frame_D256 = OpsFrame<kD256>;
using Frame_D259 = NodeFrame<kD259>;
using Frame_D260 = NodeFrame<kD260>;
using Frame_D261 = NodeFrame<kD261>;
using Frame_D263 = NodeFrame<kD263>;

}  // namespace vkr::stack
