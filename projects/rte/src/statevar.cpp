/* State variables, the instance's variable list and branch-current
 * variables with their sharing rule. */
#include "vkr/statevar.h"

#include <cstring>

#include "vkr/memory.h"

namespace {

VKR_StateVarNode *listHead(const VKR_DeviceInst *inst)
{
    return static_cast<VKR_StateVarNode *>(inst->pStateVarList);
}

// Turns the masked flag into exactly 1 or 0, and treats a null variable as having no flags. The
// query functions below rely on this to accept null.
int32_t flagBit(const VKR_StateVar *sv, uint32_t bit)
{
    return (sv && (sv->svFlags & bit)) ? 1 : 0;
}

// Allocates a zeroed variable and links it into the instance's list. The variable and its list
// node are separate blocks.
VKR_StateVar *newStateVar(VKR_DeviceInst *inst, int32_t id, bool atHead)
{
    VKR_SimInterface *si = inst->pSimInterface;
    auto *sv = static_cast<VKR_StateVar *>(VKR_malloc(sizeof(VKR_StateVar), si, inst, nullptr));
    if (!sv)
        return nullptr;
    // Zeroing leaves svName and pBranchInfo null and svFlags clear, which the branch code depends
    // on to tell a plain variable from a branch.
    std::memset(sv, 0, sizeof *sv);
    sv->svId = id;

    auto *node = static_cast<VKR_StateVarNode *>(VKR_malloc(sizeof(VKR_StateVarNode), si, inst, nullptr));
    if (!node)
        return sv; /* returned unlinked */
    node->pVar = sv;
    node->pNext = nullptr;
    // An empty list takes this path for either setting, since the tail walk needs at least one
    // node. Adding at the head costs the same for any length, while adding at the tail walks the
    // whole list.
    if (atHead || !inst->pStateVarList) {
        node->pNext = listHead(inst);
        inst->pStateVarList = node;
    } else {
        VKR_StateVarNode *tail = listHead(inst);
        while (tail->pNext)
            tail = tail->pNext;
        tail->pNext = node;
    }
    return sv;
}

VKR_StateVar *newStateVarAtHead(VKR_DeviceInst *inst, int32_t id)
{
#if VKR_NEWER_RELEASE
    return createVKR_StateVar(inst, id, 1);
#else
    return createVKR_StateVar(inst, id);
#endif
}

/* Next free id for a branch variable whose end is a probe (see the header). */
int32_t nextProbeBranchId(const VKR_DeviceInst *inst)
{
    int32_t id = VKR_PROBE_BRANCH_ID_FIRST;
    // Takes one more than the highest negative id found on a probe variable, in whatever order the
    // list holds them. With F as the first id, probes F and F + 1 lead to F + 2. Non-probe
    // variables and ids of 0 or above are skipped.
    for (const VKR_StateVarNode *n = listHead(inst); n; n = n->pNext)
        if (n->pVar && (n->pVar->svFlags & VKR_SV_PROBE) && n->pVar->svId < 0 && n->pVar->svId >= id)
            id = n->pVar->svId + 1;
    return id;
}

} // namespace

extern "C" {

#if VKR_NEWER_RELEASE
VKR_StateVar *createVKR_StateVar(VKR_DeviceInst *inst, int32_t id, int32_t atHead)
{
    return newStateVar(inst, id, atHead != 0);
}
#else
VKR_StateVar *createVKR_StateVar(VKR_DeviceInst *inst, int32_t id)
{
    return newStateVar(inst, id, true);
}
#endif

// Finds the variable or creates it, so an unknown id is not an error; null is returned only when a
// new variable cannot be allocated. New ones go to the head and are the first that later lookups
// meet.
VKR_StateVar *VKR_GetStateVar(VKR_DeviceInst *inst, int32_t id)
{
    for (VKR_StateVarNode *n = listHead(inst); n; n = n->pNext)
        if (n->pVar && n->pVar->svId == id)
            return n->pVar;
    return newStateVarAtHead(inst, id);
}

// Compares by id, not by address. Two null ends match each other, but null never matches a real
// variable.
int32_t VKR_svPosMatch(const VKR_StateVar *a, const VKR_StateVar *b)
{
    if (!a || !b)
        return (!a && !b) ? 1 : 0;
    return a->svId == b->svId ? 1 : 0;
}

int32_t VKR_KeepStateVarName(const VKR_SimInterface *si)
{
    return si->keepStateVarNames;
}

// Returns the branch-current variable for a pair of ends, sharing one that already fits before
// creating another. The name pointer itself is stored in the branch info, so the string must live
// as long as that record.
VKR_StateVar *VKR_CreateBranchStateVar(const char *name, VKR_BranchTypeE type, VKR_StateVar *a,
                                       VKR_StateVar *b, VKR_DeviceInst *inst, void *data)
{
    // Only the first three characters count, so "_ub" and "_ub12" are both unnamed and can share
    // one variable.
    const int32_t unnamed = std::strncmp(name, "_ub", 3) == 0 ? 1 : 0;

    // Sharing adds a reference and leaves the record unchanged: a second request for the same
    // named branch takes refCount from 1 to 2, and its type and data arguments are not stored.
    if (VKR_StateVar *dup = findDuplicateBranch(name, unnamed, type, a, b, inst)) {
        ++dup->pBranchInfo->refCount;
        return dup;
    }

    VKR_StateVar *sv;
    // If either end is a probe, the id is chosen here and the host's pCreateBranchVar is not
    // called. The new variable is marked as a probe itself, which is what makes nextProbeBranchId
    // count it next time.
    if (VKR_StateVarIsProbe(a) || VKR_StateVarIsProbe(b)) {
        sv = newStateVarAtHead(inst, nextProbeBranchId(inst));
        if (!sv)
            return nullptr;
        sv->svFlags |= VKR_SV_PROBE;
    } else {
        int32_t id = 0;
        // The host delivers the id through the pointer. VKR_GetStateVar then picks up a variable
        // already listed under that id or adds one.
        inst->pSimInterface->pCreateBranchVar(inst->pHierName, name, &id, data);
        sv = VKR_GetStateVar(inst, id);
        if (!sv)
            return nullptr;
    }
    sv->svFlags |= VKR_SV_BRANCH;

    // A name already present is kept. The variable gets its own copy, unlike branchName below,
    // which borrows the caller's string.
    if (!sv->svName && VKR_KeepStateVarName(inst->pSimInterface))
        sv->svName = strdup(name);

    auto *bi = static_cast<VKR_BranchInfo *>(
        VKR_malloc(sizeof(VKR_BranchInfo), inst->pSimInterface, inst, nullptr));
    if (!bi)
        return nullptr;
    std::memset(bi, 0, sizeof *bi);
    bi->branchName = name;
    bi->pPosVar = a;
    bi->pNegVar = b;
    // The creator holds the first reference, and -1 in flowIndex marks that no index has been
    // assigned, as 0 could be taken for a real one.
    bi->refCount = 1;
    bi->flowIndex = -1;
    bi->pData = data;
    bi->branchBits = unnamed ? VKR_BRANCH_UNNAMED : 0;
    bi->branchType = type;
    sv->pBranchInfo = bi;
    return sv;
}

int32_t VKR_StateVarIsStructural(const VKR_StateVar *sv) { return flagBit(sv, VKR_SV_STRUCTURAL); }
int32_t VKR_StateVarIsAnalogUser(const VKR_StateVar *sv) { return flagBit(sv, VKR_SV_ANALOG_USER); }
int32_t VKR_StateVarIsAnalogSystem(const VKR_StateVar *sv) { return flagBit(sv, VKR_SV_ANALOG_SYSTEM); }
int32_t VKR_StateVarIsBranch(const VKR_StateVar *sv) { return flagBit(sv, VKR_SV_BRANCH); }
int32_t VKR_StateVarIsIsolated(const VKR_StateVar *sv) { return flagBit(sv, VKR_SV_ISOLATED); }
int32_t VKR_StateVarIsIndepSource(const VKR_StateVar *sv) { return flagBit(sv, VKR_SV_INDEP_SOURCE); }
int32_t VKR_StateVarIsPort(const VKR_StateVar *sv) { return flagBit(sv, VKR_SV_PORT); }
int32_t VKR_StateVarIsProbe(const VKR_StateVar *sv) { return flagBit(sv, VKR_SV_PROBE); }

const char *VKR_GetHierName(const VKR_DeviceInst *inst)
{
    return inst->pHierName;
}

} // extern "C"

// Returns the first listed branch that fits, or null. Direction matters: a must match the positive
// end and b the negative one, so a branch from b to a is a different one.
VKR_StateVar *findDuplicateBranch(const char *name, int32_t unnamed, VKR_BranchTypeE type,
                                  VKR_StateVar *a, VKR_StateVar *b, VKR_DeviceInst *inst)
{
    (void)type; /* unnamed branches match by their ends alone; the kind never matters */
    for (VKR_StateVarNode *n = listHead(inst); n; n = n->pNext) {
        VKR_StateVar *sv = n->pVar;
        if (!sv || !sv->pBranchInfo)
            continue;
        const VKR_BranchInfo *bi = sv->pBranchInfo;
        // Named and unnamed branches never share, even between the same ends.
        if ((bi->branchBits & VKR_BRANCH_UNNAMED) != (unnamed ? VKR_BRANCH_UNNAMED : 0))
            continue;
        if (!VKR_svPosMatch(a, bi->pPosVar) || !VKR_svPosMatch(b, bi->pNegVar))
            continue;
        // Named branches also need equal names, so "b1" and "b2" across the same two ends stay
        // separate, while "_ub1" and "_ub2" there are one.
        if (!unnamed && std::strcmp(name, bi->branchName) != 0)
            continue;
        return sv;
    }
    return nullptr;
}

namespace {
// Counts variables with branch info, not requests: a branch shared by three callers adds 1,
// whatever its refCount.
int32_t countBranches(VKR_DeviceInst *inst)
{
    int32_t count = 0;
    for (const VKR_StateVarNode *n = listHead(inst); n; n = n->pNext)
        if (n->pVar && n->pVar->pBranchInfo)
            ++count;
    return count;
}
} // namespace

#if VKR_NEWER_RELEASE
extern "C" int32_t VKR_DeviceNumOfBranches(VKR_DeviceInst *inst)
{
    return countBranches(inst);
}
#else
int32_t VKR_DeviceNumOfBranches(s_VKR_DeviceInst *inst)
{
    return countBranches(inst);
}
#endif
