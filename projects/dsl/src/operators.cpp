/* Shared operator machinery: operator solution variables, one-value loads,
 * noise contribution lists. */
#include "vkr/operators.h"

#include <cstring>
#include <string>

#include "vkr/memory.h"
#include "vkr/statevar.h"

// Gives operators their solution variables, passes single values and noise reports to the
// simulator, and keeps each noise source's contribution list. The optional simulator callbacks for
// creating variables and reporting noise are tested before use.
extern "C" VKR_StateVar *createSystemStateVar(const char *name, VKR_DeviceInst *inst,
                                              VKR_NodalInfo *info, void *data, int32_t keepName)
{
    VKR_SimInterface *si = inst->pSimInterface;
    // Without a creation callback, this preset id goes into the state variable unchanged.
    int32_t id = -99999999;
    if (si->pCreateSystemVar)
        si->pCreateSystemVar(inst->pHierName, name, &id, 2, info, data);

#if VKR_NEWER_RELEASE
    VKR_StateVar *sv = createVKR_StateVar(inst, id, 1);
#else
    VKR_StateVar *sv = createVKR_StateVar(inst, id);
#endif
    if (!sv)
        return nullptr;

    sv->svFlags |= 1u << 2; /* analog system variable */

    if (keepName) {
        std::string full = inst->pHierName ? inst->pHierName : "";
        full += '.';
        full += name ? name : "";
        // Duplicated because the local string dies on return; an instance "top.x1" and name "b"
        // give "top.x1.b".
        sv->svName = strdup(full.c_str());
    }
    return sv;
}

extern "C" void VKR_opLoad1(VKR_LoadFn slot, VKR_StampHandle handle, double value,
                            VKR_ContribLoader *ldr, VKR_DeviceInst *inst)
{
    // Handle and value are passed as one-element arrays living in this call's parameters, so the
    // callee must not keep their addresses.
    slot(1, &handle, &value, ldr, inst);
}

extern "C" void VKR_opReportNoise(VKR_DeviceInst *inst, int32_t source, VKR_StampHandle handle,
                                  void *value)
{
    typedef void (*ReportNoiseFn)(int32_t, VKR_StampHandle, VKR_DeviceInst *, void *);
    VKR_SimInterface *si = inst->pSimInterface;
    if (!si->pReportNoise)
        return;
    reinterpret_cast<ReportNoiseFn>(si->pReportNoise)(source, handle, inst, value);
}

extern "C" double VKR_insertNoiseVal(s_VKR_NoiseContrib **head, void *key, double power,
                                     VKR_FreqResponse *resp, VKR_SimInterface *si)
{
    // Entries merge when both key address and response match: adding 2e-18 and then 3e-18 leaves
    // one node and returns 5e-18. If allocation fails, the power is returned but not recorded.
    for (s_VKR_NoiseContrib *n = *head; n; n = n->pNext) {
        if (n->key == key && n->pFreqResp == resp) {
            n->power += power;
            return n->power;
        }
    }
    auto *n = static_cast<s_VKR_NoiseContrib *>(
        VKR_malloc(sizeof(s_VKR_NoiseContrib), si, nullptr, "VKR_insertNoiseVal"));
    if (!n)
        return power;
    n->zero = 0;
    n->key = key;
    n->power = power;
    n->pFreqResp = resp;
    n->pNext = *head;
    *head = n;
    return power;
}

extern "C" double VKR_addColoredNoise(VKR_NoiseSrc *src, void *key, double power,
                                      VKR_FreqResponse *resp)
{
    // Counts calls, not nodes: two calls with one key give 2 here but a single node. A null key is
    // counted without being listed.
    src->numContribs++;
    if (!key)
        return power;
    return VKR_insertNoiseVal(&src->pContribs, key, power, resp, src->inst->pSimInterface);
}
