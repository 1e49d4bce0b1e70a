/* Module-side records the host reads, and the clone entry.
 *
 * A compiled module publishes its output-variable table and, when it defines
 * analog functions, a table of them through its descriptor; the host clones
 * an instance's private data through VKR_ClonePrivateInfo, which calls the
 * clone function stored in word 0 of the module's local state. */
#ifndef VKR_MODULE_H
#define VKR_MODULE_H

#include <stddef.h>
#include <stdint.h>

#include "vkr/api.h"
#include "vkr/records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of OutVarDesc. */
enum {
    VKR_OUTVAR_REAL = 0,
    VKR_OUTVAR_INT = 1,
    VKR_OUTVAR_EIGHT_A = 3,
    VKR_OUTVAR_EIGHT_B = 4,
    VKR_OUTVAR_END = 5
};

/* Output-variable descriptor (40 bytes); a table ends with {null, 5, index -1}. */
struct OutVarDesc {
    const void *pName;        /* 0x00: null in the sentinel */
    int32_t kind;             /* 0x08 */
    uint8_t _zero0c[0x14];    /* 0x0c..0x1f */
    int32_t index;            /* 0x20: index into the module's variables; -1 in the sentinel */
    uint8_t _zero24[4];       /* 0x24 */
};

/* One value handed to the host by getOutVarInfo (16 bytes). */
struct OutVarValue {
    const OutVarDesc *pDesc;  /* 0x00 */
    union {
        double real;
        int32_t integer;
        uint64_t bits;
    } value;                  /* 0x08 */
};

/* Published analog function (24 bytes). */
typedef struct VKR_ExportFunc {
    const char *name;         /* 0x00 */
    int32_t numArgs;          /* 0x08 */
    uint8_t _pad0c[4];
    void *wrapper;            /* 0x10: null when the function has no wrapper */
} VKR_ExportFunc;

/* A module's clone function, word 0 of its local state. */
typedef void *(*VKR_CloneFn)(void *oldLocalState, VKR_DeviceInst *allocInst, VKR_DeviceInst *newInst);

/* Calls the clone function in word 0 of oldLocalState with the same arguments. */
VKR_API void *VKR_ClonePrivateInfo(void *oldLocalState, VKR_DeviceInst *allocInst,
                                   VKR_DeviceInst *newInst);

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(OutVarDesc) == 40, "OutVarDesc is 40 bytes");
static_assert(sizeof(OutVarValue) == 16, "OutVarValue is 16 bytes");
static_assert(sizeof(VKR_ExportFunc) == 24, "an exported function entry is 24 bytes");
#endif
VKR_CHECK_OFFSET(OutVarDesc, pName, 0x00);
VKR_CHECK_OFFSET(OutVarDesc, kind, 0x08);
VKR_CHECK_OFFSET(OutVarDesc, index, 0x20);
VKR_CHECK_OFFSET(OutVarValue, pDesc, 0x00);
VKR_CHECK_OFFSET(OutVarValue, value, 0x08);
VKR_CHECK_OFFSET(VKR_ExportFunc, name, 0x00);
VKR_CHECK_OFFSET(VKR_ExportFunc, numArgs, 0x08);
VKR_CHECK_OFFSET(VKR_ExportFunc, wrapper, 0x10);

#endif /* VKR_MODULE_H */
