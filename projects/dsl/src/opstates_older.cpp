/* Serialise functions of the further operator states in the older release:
 * fields through the labelled file-handle primitives, markers compared on
 * input. */
#include "opstate_walk.h"
#include "vkr/opstates.h"

namespace {

// Adapter handed to the shared walk functions, which pick the fields and their order while this
// type supplies the file primitives. Its member names are the interface those walks are compiled
// against, so they have to stay in step with them.
struct FileIO {
    FILE *file;
    // Points at the caller's direction, so the failure that idle() stores here is seen by the
    // caller.
    int32_t *dir;

    // These texts are part of the file format: input compares them, so files written with other
    // wording are rejected.
    static constexpr const char *transitionBegin = "Transition Begin";
    static constexpr const char *transitionList = "Transition List";
    static constexpr const char *zi = "zi";

    void real(const char *label, double *p) { VKR_serializeDouble(label, p, file, dir); }
    void int32(const char *label, int32_t *p) { VKR_serializeInt(label, p, file, dir); }
    void marker(const char *text) { VKR_serializeMarker(text, file, dir); }
    void nested(VKR_GenericOperatorState *s)
    {
        // A state without a serialise function adds nothing to the file.
        if (s->serialize)
            s->serialize(s, file, dir);
    }
    /* Any direction but output and input counts as failed. */
    void idle() { *dir = VKR_SRLZ_FAILED; }
};

}  // namespace

void serializeTransitionSpec(VKR_GenericOperatorState *pState, FILE *file, int32_t *dir)
{
    FileIO io{file, dir};
    vkr::walkTransitionSpec(reinterpret_cast<VKR_TransitionSpec *>(pState), io);
}

void serializeTransitionEvent(VKR_TransitionEvent *pEvt, FILE *file, int32_t *dir)
{
    FileIO io{file, dir};
    // An event can be serialised on its own here, so the direction is checked before a field is
    // touched.
    if (vkr::walkActive(io))
        vkr::walkTransitionEvent(pEvt, io);
}

void serializeSlewSpec(VKR_GenericOperatorState *pState, FILE *file, int32_t *dir)
{
    FileIO io{file, dir};
    vkr::walkSlewSpec(reinterpret_cast<VKR_SlewSpec *>(pState), io);
}

void serialize_ziState(VKR_GenericOperatorState *pState, FILE *file, int32_t *dir)
{
    FileIO io{file, dir};
    vkr::walkZiState(reinterpret_cast<VKR_ziState *>(pState), io);
}

extern "C" void VKR_serializeLastCrossing(VKR_LastCrossing *lc, FILE *file, int32_t *dir)
{
    FileIO io{file, dir};
    vkr::walkLastCrossing(lc, io);
}
