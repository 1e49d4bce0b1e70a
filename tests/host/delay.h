// The host side of the absolute-delay and z-domain operators.
//
// Delay histories: records in the runtime's VKR_DelaySpec layout (type 11)
// made, copied and released by the host. The host keeps the committed
// points of the delayed input in the record's TimeValHist (word A: number
// of points) and the point of the current evaluation in its host values:
//   _hostVals[0] time of the pending point, [1] its input value,
//   [2] weight of the pending input in the last delayed value, [3] the
//   last delay; _hostVal5 the last maximum delay.
// pLoadDelay interpolates x(t - td) linearly over the committed points and
// the pending one and loads it at the delay-target handle; pLoadDelay_dwrt
// loads weight * derivative at the given handle; pAcceptDelay commits the
// pending point (dropping committed points at or after its time).
//
// z-domain slots: pLoadZ_Transform loads the value at the z-domain handle;
// pLoadZ_Transform_dwrt only records the call.
//
// Every slot call is recorded in the loader's log ("pLoadDelay",
// "pLoadDelay_dwrt", "pAcceptDelay", "pLoadZ_Transform",
// "pLoadZ_Transform_dwrt").
#ifndef VKR_TESTHOST_DELAY_H
#define VKR_TESTHOST_DELAY_H

#include <utility>
#include <vector>

#include "host/loader.h"
#include "host/sim.h"
#include "vkr/delay.h"

namespace host {

// pCreateDelaySpec and pCopyDelaySpec in the simulator interface.
void installDelayHistories(Sim &sim);
// Slots 8 to 12 of the loader; pAcceptDelay only when acceptDelay is set.
void installOperatorSlots(Loader &ldr, bool acceptDelay = true);

// The committed (time, value) points of a history record.
std::vector<std::pair<double, double>> delayPoints(const VKR_GenericOperatorState *history);
// History records made and not yet released.
int liveDelayHistories();

}  // namespace host

#endif
