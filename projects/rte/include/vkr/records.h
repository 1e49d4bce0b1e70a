/* Records shared with the host simulator.
 *
 * Every record here crosses the host boundary by pointer, so its byte layout
 * is a fixed interface (x86-64, little-endian, 8-byte pointers). Fields that
 * the library never touches are kept as padding so that the listed offsets
 * hold; each listed offset is checked at compile time below.
 *
 * Function-pointer slots whose argument lists belong to a single service are
 * declared with the exact signature that service calls them with; the
 * layout checks do not depend on the signature.
 */
#ifndef VKR_RECORDS_H
#define VKR_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef VKR_NEWER_RELEASE
#error "VKR_NEWER_RELEASE must be defined to 0 (older runtime release) or 1 (newer)"
#endif

/* These forward declarations let the records point at each other in any order: the instance holds
   a module descriptor pointer long before that struct is defined, and a state variable and its
   branch record refer to each other. Until the full struct appears, a name can be used through a
   pointer but not by value or with sizeof. */
typedef struct s_VKR_DeviceInst VKR_DeviceInst;
typedef struct s_VKR_SimInterface VKR_SimInterface;
typedef struct s_VKR_ContribLoader VKR_ContribLoader;
typedef struct s_VKR_AMS_ContribLoader VKR_AMS_ContribLoader;
typedef struct s_VKR_StateVar VKR_StateVar;
typedef struct s_VKR_ModuleDesc VKR_ModuleDesc;
typedef struct VKR_BranchInfo VKR_BranchInfo;
typedef struct VKR_EventDesc VKR_EventDesc;
typedef struct VKR_NodalInfo VKR_NodalInfo;
/* The tag is declared but given no body in this header, so code that includes it can pass a saved
   state around by pointer but cannot reach into it, copy it by value or take its size. */
typedef struct s_VKR_DeviceState VKR_DeviceState;

/* Opaque pointer-sized value handed out by the host's stamp slots and given
 * back to the loader. */
typedef void *VKR_StampHandle;

/* Generic slot type for host callbacks whose argument lists are fixed by the
 * service that calls them; that service casts to its own signature. */
typedef void (*VKR_HostFn)(void);

/* ------------------------------------------------------------------ */
/* Device instance                                                      */
/* ------------------------------------------------------------------ */
struct s_VKR_DeviceInst {
    const char *pHierName;          /* 0x00 */
    uint8_t _pad08[0x10];
    /* Parameter values are split into one array per type, so an index means something only
       together with the kind it belongs to. Index 2 is byte 16 of the real array (2 * 8) but byte
       8 of the integer array (2 * 4), and reading through the wrong pointer yields unrelated
       bytes. */
    double *pRealParamVals;         /* 0x18 */
    int32_t *pIntParamVals;         /* 0x20 */
    char **pStrParamVals;           /* 0x28 */
    /* This field and the next stay in the struct in both builds although one release alone reads
       them. Putting them under a release condition would pull every later field down by 16 bytes
       and trip the offset checks below. */
    void *pParamKind4Vals;          /* 0x30: older release parameter lookup only */
    void *pParamKind3Vals;          /* 0x38: older release parameter lookup only */
    uint8_t _pad40[0x10];
    /* Declared as void because the node type, VKR_StateVarNode, is defined further down. A walker
       casts this to that type and follows pNext. */
    void *pStateVarList;            /* 0x50: head of the runtime's state-variable list */
    uint8_t _pad58[0x10];
    VKR_StateVar **pNodeVars;       /* 0x68 */
    void *pNetVectorBounds;         /* 0x70 */
    VKR_StateVar **pAuxVars;        /* 0x78 */
    uint8_t instFlags;              /* 0x80 */
    uint8_t _pad81[3];
    int32_t isEncrypted;            /* 0x84 */
    void *pNoiseSrcs;               /* 0x88 */
    uint8_t _pad90[0x08];
    VKR_EventDesc **pEvents;        /* 0x98 */
    uint8_t _padA0[0x08];
    void **pFileDescs;              /* 0xa8 */
    uint8_t _padB0[0x10];
    /* The route from an instance to its module's callbacks and tables. Calls through the
       descriptor hand the instance back as an argument, since the callbacks that work on an
       instance take it as a parameter. */
    VKR_ModuleDesc *pMD;            /* 0xc0 */
    /* Host services are reached through this table. Many of its functions take the interface
       itself as a trailing argument, so a caller passes this same pointer back along with the
       instance. */
    VKR_SimInterface *pSimInterface;/* 0xc8 */
    /* Do not duplicate this data by copying bytes. As module.h describes, cloning goes through
       VKR_ClonePrivateInfo, which finds the clone function in word 0 of the module's local state,
       so that first word has to stay the function pointer. */
    void *pPrivate;                 /* 0xd0 */
    /* Cast to VKR_TimeControlData before use; that type is defined later in this header. Together
       with the terminate request below it is one of the two per-instance records that loaders.h
       says every load resets, so nothing meant to outlive a load belongs here. */
    void *pTimeControl;             /* 0xd8: VKR_TimeControlData* */
    /* Go through VKR_GetTerminateRequest rather than reading this directly: the record is created
       on first use and arrives uninitialised, so VKR_InitTerminateRequest must run before its
       fields are read. The getter can also return null when allocation fails. */
    void *pTerminateRequest;        /* 0xe0: VKR_TerminateRequest* */
    uint8_t _padE8[0x10];
    /* This and the next two fields hold the message hashes kept per instance, in line with the
       rule in memory.h that a warning is sent once per instance. Being per instance, they do not
       stop a second instance from sending the same text. */
    uint64_t numMsgHashes;          /* 0xf8 */
    uint64_t maxMsgHashes;          /* 0x100 */
    uint64_t *pMsgHashes;           /* 0x108 */
    uint8_t _pad110[0x28];
    /* The slot is present in both builds to keep the layout common, but code built for the older
       release must not give it a meaning. */
    void *pSerializer;              /* 0x138: newer release only */
    uint8_t _pad140[0x08];
};

/* ------------------------------------------------------------------ */
/* Simulator interface                                                  */
/* ------------------------------------------------------------------ */
typedef struct VKR_SimParamEntry {
    /* The value is not stored in the entry but fetched by calling valueFn with the instance and a
       default, so one table can give different instances different answers. */
    const char *name;
    double (*valueFn)(VKR_DeviceInst *inst, double dflt);
} VKR_SimParamEntry;

/* The 4-byte numArgs is followed by 4 bytes of alignment padding before the pointer, which gives 8
   + 4 + 4 + 8 = 24 bytes. The size check below pins this stride, because the host supplies the
   entries as an array. */
typedef struct VKR_LimiterEntry {
    const char *name;
    int32_t numArgs;
    VKR_HostFn limiter;
} VKR_LimiterEntry;

/* The host fills this table and the runtime calls through it, so a slot is found purely by its
   offset. Inserting, removing or reordering a member would make later calls land in a different
   host function. The _slot members have no declared use here but must stay to hold their 8 bytes. */
struct s_VKR_SimInterface {
    void (*pCreateSystemVar)(const char *instName, const char *varName, int32_t *id,
                             int32_t two, VKR_NodalInfo *info, void *data);          /* 0x00 */
    VKR_HostFn _slot08;
    void (*pCreateBranchVar)(const char *instName, const char *branchName, int32_t *id,
                             void *data);                                              /* 0x10 */
    VKR_HostFn _slot18;
    VKR_HostFn _slot20;
    /* The stamp slots return an opaque handle that is later handed to a loader in the handles
       array of VKR_LoadFn. Fetching the stamp and loading a value are therefore two separate
       steps, and the handle must be kept between them without being interpreted. */
    VKR_StampHandle (*pGetRhsStamp)(VKR_StateVar *a, VKR_StateVar *b, int32_t flag,
                                    VKR_DeviceInst *inst, void *data);                 /* 0x28 */
    VKR_StampHandle (*pGetReactiveRhsStamp)(VKR_StateVar *a, VKR_StateVar *b, int32_t flag,
                                            VKR_DeviceInst *inst, void *data);         /* 0x30 */
    VKR_StampHandle (*pGetTargetRhsStamp)(VKR_StateVar *a, int32_t target, int32_t one,
                                          VKR_DeviceInst *inst, void *data);           /* 0x38 */
    VKR_HostFn pReportNoise;                                                           /* 0x40 */
    /* This takes two column variables for one row, while the Jacobian stamp below takes a row pair
       and a column pair. The two are not interchangeable even though both return the same handle
       type, and the compiler cannot tell their handles apart. */
    VKR_StampHandle (*pGetDerivDoubletStamp)(VKR_StateVar *row, VKR_StateVar *col,
                                             VKR_StateVar *col2, int32_t target,
                                             int32_t depKind, VKR_DeviceInst *inst,
                                             void *data);                              /* 0x48 */
    VKR_StampHandle (*pGetJacobianStamp)(VKR_StateVar *row, VKR_StateVar *row2,
                                         VKR_StateVar *col, VKR_StateVar *col2,
                                         int32_t zero, int32_t flag, VKR_DeviceInst *inst,
                                         void *data);                                  /* 0x50 */
    VKR_HostFn _slot58;
    /* Variadic: count must equal the number of names that follow. VKR_DefaultFormAnalysisQueryMask
       has this same signature and so fits the slot. With its bits, "ic" and "tran" combine to 0x10
       | 0x08 = 0x18. Masks formed here are later compared with the result of loader slot 29, so
       both must use the same bit assignment. */
    uint64_t (*pFormAnalysisQueryMask)(VKR_SimInterface *si, int32_t count, ...);    /* 0x60 */
    /* The order differs from VKR_Message, which takes the interface and instance first and the
       type and text last. There is also no location argument here, so a location has to be part of
       the text if the host is to see it. */
    void (*pMessage)(int32_t type, const char *text, VKR_DeviceInst *inst,
                     VKR_SimInterface *si);                                            /* 0x68 */
    /* A slot typed VKR_HostFn must be cast to the service's real signature before the call.
       Calling it as declared, with no arguments, is undefined behaviour in C and C++ when the
       function behind it takes some. */
    VKR_HostFn pNotifyLimiting;                                                        /* 0x70 */
    VKR_HostFn pCreateDelaySpec;                                                       /* 0x78 */
    VKR_HostFn pCopyDelaySpec;                                                         /* 0x80 */
    VKR_HostFn pCreateCrossEvent;                                                      /* 0x88 */
    VKR_HostFn _slot90;
    VKR_HostFn pResetCrossEvent;                                                       /* 0x98 */
    VKR_HostFn pSaveCrossEvent;                                                        /* 0xa0 */
    VKR_HostFn pRestoreCrossEvent;                                                     /* 0xa8 */
    void (*pSetRandomSeed)(VKR_SimInterface *si, int32_t seed);                       /* 0xb0 */
    int32_t (*pGetInitialSeed)(VKR_SimInterface *si);                                 /* 0xb8 */
    /* Receives the "exit" request that follows a fatal error message. The host may return from it,
       as memory.h notes, so code after the call still has to continue with a usable neutral value. */
    void (*pSimControl)(const char *action, int32_t one, VKR_DeviceInst *inst, void *null_,
                        VKR_SimInterface *si);                                         /* 0xc0 */
    int32_t (*pFileOpen)(const char *name, const char *mode, int64_t *cell1, int64_t *cell2,
                         int32_t flag, VKR_DeviceInst *inst, VKR_SimInterface *si);   /* 0xc8 */
    int32_t (*pFileClose)(int32_t fd, VKR_DeviceInst *inst, VKR_SimInterface *si);    /* 0xd0 */
    void (*pFileWrite)(int32_t fd, const char *text, VKR_DeviceInst *inst,
                       VKR_SimInterface *si);                                          /* 0xd8 */
    int32_t (*pFileScan)(int32_t fd, const char *format, void *dest, VKR_DeviceInst *inst,
                         VKR_SimInterface *si);                                        /* 0xe0 */
    int32_t (*pFileFlush)(int32_t fd, VKR_DeviceInst *inst, VKR_SimInterface *si);    /* 0xe8 */
    VKR_HostFn pFileSeek;                                                              /* 0xf0 */
    VKR_HostFn pFileTell;                                                              /* 0xf8 */
    VKR_HostFn _slot100;
    int32_t (*pFileEof)(int32_t fd, VKR_DeviceInst *inst, VKR_SimInterface *si);      /* 0x108 */
    int32_t (*pFileError)(int32_t fd, char **str, VKR_DeviceInst *inst,
                          VKR_SimInterface *si);                                       /* 0x110 */
    VKR_HostFn _slot118;
    VKR_HostFn _slot120;
    /* Number of entries in pSimParams. The explicit padding after it shows the gap the compiler
       would otherwise add silently to align the pointer; numLimiters and pLimiters follow the same
       pattern. */
    int32_t numSimParams;                                                              /* 0x128 */
    uint8_t _pad12c[4];
    VKR_SimParamEntry *pSimParams;                                                     /* 0x130 */
    int32_t numLimiters;                                                               /* 0x138 */
    uint8_t _pad13c[4];
    VKR_LimiterEntry *pLimiters;                                                       /* 0x140 */
    /* The arguments after the code are not type-checked, and the default promotions apply to them.
       Each must be passed with exactly the width the host reads, for instance an int64_t where it
       reads 64 bits. */
    void (*pDiagnostic)(int32_t code, ...);                                           /* 0x148 */
    /* This is not the routine itself. It takes one more load to reach it: read the pointer in word
       0 of the record, then call that. */
    void *pEigenSolve;                                                                 /* 0x150: record whose word 0 is the routine */
    VKR_HostFn _slot158;
    void (*pReportUnnamedBranch)(VKR_StateVar *a, VKR_StateVar *b, int32_t kind,
                                 const char *name, VKR_DeviceInst *inst, void *data);  /* 0x160 */
    uint8_t _pad168[0x18];
    int32_t keepStateVarNames;                                                         /* 0x180 */
    uint8_t _pad184[4];
};

/* ------------------------------------------------------------------ */
/* Contribution loader: 34 pointer slots, slot n at byte 8*n            */
/* ------------------------------------------------------------------ */
typedef void (*VKR_LoadFn)(int32_t count, VKR_StampHandle *handles, double *values,
                           VKR_ContribLoader *loader, VKR_DeviceInst *inst);

/* The loader tells a module callback where contributions go and how to ask about the current
   point. Slots are addressed by number as well as by name, slot 13 being byte 8 * 13 = 104, so the
   order is part of the interface. Swapping the loader changes what a module's load does without
   changing the module. */
struct s_VKR_ContribLoader {
    VKR_HostFn slot0;                                                                  /* 0 */
    /* Slots 1 to 6 share one signature so that the single function VKR_NullLoad can fill any of
       them. In each call, handles and values are parallel arrays of count elements. */
    VKR_LoadFn pLoadStaticRhs;                                                         /* 1 */
    VKR_LoadFn pLoadReactiveRhs;                                                       /* 2 */
    /* Slots 3 to 6 are the ones VKR_getPureRhsLoader points at VKR_NullLoad, along with its
       changes to slots 9 and 12. Slots 1 and 2 keep the source loader's functions, which is how
       right-hand sides still arrive while derivative values are dropped. */
    VKR_LoadFn pLoadStaticJacobian;                                                    /* 3 */
    VKR_LoadFn pLoadStaticDoublet;                                                     /* 4 */
    VKR_LoadFn pLoadReactiveJacobian;                                                  /* 5 */
    VKR_LoadFn pLoadReactiveDoublet;                                                   /* 6 */
    VKR_HostFn pLoadRhsAC;                                                             /* 7 */
    VKR_HostFn pLoadDelay;                                                             /* 8 */
    VKR_HostFn pLoadDelay_dwrt;                                                        /* 9 */
    VKR_HostFn pAcceptDelay;                                                           /* 10 */
    VKR_HostFn pLoadZ_Transform;                                                       /* 11 */
    VKR_HostFn pLoadZ_Transform_dwrt;                                                  /* 12 */
    double (*pGetSol)(VKR_StateVar *sv, VKR_ContribLoader *loader, VKR_DeviceInst *inst); /* 13 */
    /* This slot and the next two take no loader or instance, so the function placed there is
       itself the answer. VKR_noStrobe and VKR_yesStrobe fit both strobe slots, and a loader
       changes its answer by exchanging the pointer. */
    int32_t (*pDoNoise)(void);                                                         /* 14 */
    int32_t (*pDoStrobe)(void);                                                        /* 15 */
    int32_t (*slot16)(void);                                                           /* 16 */
    void (*pReportDiscontinuity)(int32_t zero, VKR_ContribLoader *loader, VKR_DeviceInst *inst,
                                 int32_t kind, VKR_StateVar *sv);                      /* 17 */
    void (*pDoBoundStep)(int32_t reason, VKR_ContribLoader *loader, VKR_DeviceInst *inst,
                         double maxStep);                                              /* 18 */
    VKR_HostFn pCrossEventSignal;                                                      /* 19 */
    VKR_HostFn pAcceptCrossEvent;                                                      /* 20 */
    void (*pReportCrossViolation)(int32_t zero, int32_t zero2, VKR_ContribLoader *loader,
                                  VKR_DeviceInst *inst, double time);                  /* 21 */
    /* A step event needs more than this answer. According to events.h it fires when the loader
       reports the initial step and the event's mask also meets the running analysis. */
    int32_t (*pIsInitialStep)(VKR_ContribLoader *loader, VKR_DeviceInst *inst);        /* 22 */
    int32_t (*pIsFinalStep)(VKR_ContribLoader *loader, VKR_DeviceInst *inst);          /* 23 */
    double (*pGetTime)(VKR_ContribLoader *loader, VKR_DeviceInst *inst);               /* 24 */
    double (*pGetTimeTol)(VKR_ContribLoader *loader, VKR_DeviceInst *inst);            /* 25 */
    double (*pGetFreq)(VKR_ContribLoader *loader, VKR_DeviceInst *inst);               /* 26 */
    /* Optional, so test it for null before calling; a loader that leaves it out is still valid.
       The same holds for pStatementCheck in slot 33. */
    double (*pGetContribFactor)(VKR_ContribLoader *loader, VKR_DeviceInst *inst);      /* 27: optional */
    double (*pGetDefault)(int32_t kind, VKR_ContribLoader *loader, VKR_DeviceInst *inst); /* 28 */
    /* The result is tested with a bitwise AND against an event's mask. With the default bits, an
       event for "ic" and "tran" has mask 0x18; a transient run reporting 0x08 gives 0x18 & 0x08 =
       0x08, which is nonzero and counts as a match. */
    uint64_t (*pGetAnalysisQueryMask)(VKR_ContribLoader *loader, VKR_DeviceInst *inst); /* 29 */
    void (*pRequestIntStep)(int32_t one, int32_t one2, VKR_StateVar *sv,
                            VKR_ContribLoader *loader, VKR_DeviceInst *inst,
                            double zero, double modulus, double offset);               /* 30 */
    /* A data pointer among function slots. Copying a loader slot by slot copies the pointer and
       not the table, so the copy and the source share one mixed-signal table and a change to its
       rows shows through both. */
    VKR_AMS_ContribLoader *pAMS;                                                       /* 31 */
    VKR_HostFn slot32;                                                                 /* 32 */
    int32_t (*pStatementCheck)(VKR_ContribLoader *loader, VKR_DeviceInst *inst);       /* 33: optional */
};

/* Mixed-signal access table behind loader slot 31: 15 pointer slots. */
struct s_VKR_AMS_ContribLoader {
    /* These ten pointers occupy bytes 0 to 79, which puts row 10 at byte 80. Each has to be cast
       to its own signature before it is called. */
    VKR_HostFn rows[10];      /* rows 0..9: access functions */
    double *pA2D_SM;          /* row 10: array receiving exported analog values */
    void *pExportCtx1;        /* row 11: first context of the alternative export path */
    /* Only the first 4 bytes of the row carry the value. Reading the row as a 64-bit integer would
       mix in the padding, which nothing here promises to be zero. */
    int32_t exportStride;     /* row 12: int32 in a pointer-sized row */
    uint8_t _pad_row12[4];
    void *pExportCtx2;        /* row 13: second context */
    void (*pExportNet)(int32_t position, VKR_StateVar *pos, VKR_StateVar *neg,
                       VKR_ContribLoader *loader, VKR_DeviceInst *inst); /* row 14 */
};

/* Four-state digital value returned by the mixed-signal rows (16 bytes). */
typedef struct VKR_LogicValue {
    /* At 16 bytes of integers this struct is returned in two registers under the System V x86-64
       convention. Growing it would switch the return to a hidden memory pointer and break every
       caller built against the current size, which is why the size is checked below. */
    int32_t width;
    int32_t valueBits;
    int32_t undefBits;
    int32_t reserved;
} VKR_LogicValue;

/* Doubly linked list node shared by host and library (sentinel head too). */
typedef struct VKR_TimeControlListNode {
    /* Just the two links are declared. An element may carry data after them, so its size must not
       be taken to be sizeof this struct, and elements should be relinked rather than copied. */
    struct VKR_TimeControlListNode *next;
    struct VKR_TimeControlListNode *prev;
} VKR_TimeControlListNode;

typedef struct VKR_TimeControlData {
    double d0;                       /* 0x00 reset -1.0 */
    int32_t i8;                      /* 0x08 reset 0 */
    uint8_t _pad0c[4];
    double d10;                      /* 0x10 reset -1.0 */
    double d18;                      /* 0x18 reset -1.0 */
    double d20;                      /* 0x20 reset -1.0 */
    int32_t i28;                     /* 0x28 reset -999 */
    uint8_t _pad2c[4];
    /* A reset has to empty both lists, not merely overwrite these pointers, or their nodes would
       leak. The nodes come from the standard operator new, so they are released with operator
       delete and not with VKR_free. */
    VKR_TimeControlListNode *list1;  /* 0x30 */
    VKR_TimeControlListNode *list2;  /* 0x38 */
} VKR_TimeControlData;

typedef struct VKR_TerminateRequest {
    int32_t w0;    /* reset 0 */
    int32_t w4;    /* reset -1 */
    uint64_t w8;   /* reset 0 */
} VKR_TerminateRequest;

/* ------------------------------------------------------------------ */
/* State variables and branches                                         */
/* ------------------------------------------------------------------ */
struct s_VKR_StateVar {
    /* Unused by the library but kept so that svName stays at byte 8. The record adds up to 8 + 8 +
       4 + 4 + 16 + 8 = 48 bytes. */
    uint64_t _reserved0;             /* 0x00 */
    char *svName;                    /* 0x08 */
    int32_t svId;                    /* 0x10 */
    uint32_t svFlags;                /* 0x14 */
    uint8_t _reserved18[16];         /* 0x18 */
    /* The branch record in turn points at state variables, so following these pointers can lead
       back to where the walk began. A recursive visit needs its own stopping rule. */
    VKR_BranchInfo *pBranchInfo;     /* 0x28 */
};

struct VKR_BranchInfo {
    const char *branchName;          /* 0x00 */
    VKR_StateVar *pPosVar;           /* 0x08 */
    VKR_StateVar *pNegVar;           /* 0x10 */
    /* A count of this kind implies that one record can be reached from several places, so check it
       before releasing the record or changing it for a single user. */
    int32_t refCount;                /* 0x18 */
    int32_t flowIndex;               /* 0x1c */
    void *pData;                     /* 0x20 */
    uint8_t branchBits;              /* 0x28 */
    uint8_t _pad29[3];
    int32_t branchType;              /* 0x2c */
};

/* Node of an instance's state-variable list (16 bytes). */
typedef struct VKR_StateVarNode {
    /* The node points at the variable instead of containing it, so freeing a node does not free
       its variable. The list is singly linked: removing a node requires holding its predecessor,
       and pNext must be read before the node is freed. */
    VKR_StateVar *pVar;
    struct VKR_StateVarNode *pNext;
} VKR_StateVarNode;

/* ------------------------------------------------------------------ */
/* Events                                                               */
/* ------------------------------------------------------------------ */
struct VKR_EventDesc {
    uint64_t _reserved0;             /* 0x00 */
    VKR_DeviceInst *owner;           /* 0x08 */
    /* Decides how info must be read and released, so it should not change while info is set. The
       values are those of VKR_EventTypeE, and VKR_eventSignal accepts just the two step kinds, 0
       and 1. */
    int32_t eventType;               /* 0x10 */
    uint8_t _pad14[4];
    /* For step events this is a heap uint64 mask from the standard allocator; for a timer it is a
       72-byte VKR_TimerInfo. The destroy function has to match the kind, VKR_destroyXstepInfo or
       VKR_destroyTimerInfo, because casting the wrong way would read past an 8-byte block. */
    void *info;                      /* 0x18 */
};

/* ------------------------------------------------------------------ */
/* Module descriptor                                                    */
/* ------------------------------------------------------------------ */
typedef struct OutVarDesc OutVarDesc;
/* The bodies of both output-variable types are in module.h, which includes this header. The
   forward typedefs let the descriptor below mention them without a circular include. */
typedef struct OutVarValue OutVarValue;

struct s_VKR_ModuleDesc {
    uint8_t _pad00[0x10];
    const char *pLibName;                                                  /* 0x10 */
    const char *pModuleName;                                               /* 0x18 */
    uint8_t _pad20[0x18];
    uint8_t mdFlags;                                                       /* 0x38 */
    uint8_t _pad39[0x0f];
    int32_t numEvents;                                                     /* 0x48 */
    int32_t numFileDescs;                                                  /* 0x4c */
    uint8_t _pad50[4];
    int32_t numOutVars;                                                    /* 0x54 */
    /* Entries are 40 bytes each and the table ends with a sentinel whose name is null, kind is 5
       and index is -1. A loop that runs to the sentinel must stop before using its index. */
    const OutVarDesc *pOutVarDescs;                                        /* 0x58 */
    uint8_t _pad60[0x10];
    int32_t moduleFlags;                                                   /* 0x70 */
    uint8_t _pad74[4];
    int32_t (*finalizeAnalogTopology)(VKR_DeviceInst *inst);               /* 0x78 */
    void (*reportTopology)(VKR_DeviceInst *inst, void *data);              /* 0x80 */
    void (*createBranches)(VKR_DeviceInst *inst, void *data);              /* 0x88 */
    void (*createSystemStateVars)(VKR_DeviceInst *inst, void *data);       /* 0x90 */
    void (*setAnalogStamp)(VKR_DeviceInst *inst, void *data);              /* 0x98 */
    /* Takes no loader, so unlike the load callbacks it has none to ask for the time or the
       solution, and none through which to contribute values. The two memory-state callbacks below
       are limited in the same way. */
    void (*doAnalogInitial)(VKR_DeviceInst *inst);                         /* 0xa0 */
    /* Shares its signature with genericAnalogLoadRHS. Passing a loader made by
       VKR_getPureRhsLoader also makes a callback load right-hand sides alone, since the Jacobian
       slots then do nothing. */
    void (*genericAnalogLoad)(VKR_DeviceInst *inst, VKR_ContribLoader *l); /* 0xa8 */
    void (*genericAnalogLoadRHS)(VKR_DeviceInst *inst, VKR_ContribLoader *l); /* 0xb0 */
    void (*doAnalogStrobe)(VKR_DeviceInst *inst, VKR_ContribLoader *l);    /* 0xb8 */
    void (*setMemoryStates)(VKR_DeviceInst *inst);                         /* 0xc0 */
    void (*resetMemoryStates)(VKR_DeviceInst *inst);                       /* 0xc8 */
    /* Gets the loader as well as the instance, which VKR_acceptSimEvent_timer also needs.
       Accepting matters for timers because their changed and evaluated flags are counted from the
       last accepted point. */
    void (*tranAcceptPoint)(VKR_DeviceInst *inst, VKR_ContribLoader *l);   /* 0xd0 */
    int32_t (*forceExecInvarCode)(VKR_DeviceInst *inst, int32_t flag);     /* 0xd8 */
    /* Each OutVarValue carries a pointer to its descriptor, and the descriptor's kind tells which
       union member applies: kind 0 goes with real, kind 1 with integer. */
    void (*getOutVarInfo)(int32_t n, OutVarDesc *descs, OutVarValue *vals,
                          VKR_DeviceInst *inst);                           /* 0xe0 */
    VKR_HostFn pHostParamDesc;                                             /* 0xe8: host, older lookup */
    VKR_HostFn _slotF0;                                                    /* 0xf0 */
    void (*setAMS_Indices)(VKR_DeviceInst *inst, int32_t, int32_t, int32_t, int32_t); /* 0xf8 */
    /* With neither arguments nor a result, it can deliver what it computes only through storage
       that is read elsewhere, not through its call. */
    void (*AMS_GetArraySizes)(void);                                       /* 0x100 */
    const char *const *pD2A_ImportNames;                                   /* 0x108 */
    const int32_t *pD2A_ImportEvents;                                      /* 0x110 */
    const int32_t *pD2A_ImportTypes;                                       /* 0x118 */
    const int32_t *pAMS_Sizes;                                             /* 0x120 */
    VKR_HostFn stateSave;                                                  /* 0x128 */
    VKR_HostFn restoreDeviceState;                                         /* 0x130 */
    /* The meaning of this offset depends on the release. Code that tears down an instance must use
       0x138 for the older one and 0x140 for the newer; taking 0x138 as the destroy function in a
       newer build would call the serializer release instead. The generic type forces a cast, which
       is the place to make that choice. */
    VKR_HostFn slot138;  /* older: destroyInst; newer: VKR_FreeDeviceSerializer */ /* 0x138 */
    void (*destroyInst)(VKR_DeviceInst *inst);  /* newer release only */   /* 0x140 */
    uint8_t _pad148[8];
    /* Can be zero: module.h says a module publishes this table when it defines analog functions.
       Check the count before touching pExportFuncs. */
    int32_t numExportFuncs;                                                /* 0x150 */
    uint8_t _pad154[4];
    /* Points at VKR_ExportFunc entries of 24 bytes, a type defined in module.h and so not nameable
       here. Entry 2 starts at byte 48 and its wrapper is at 48 + 16 = 64. A wrapper may be null
       and must be tested before it is called. */
    const void *pExportFuncs;                                              /* 0x158 */
    uint8_t _pad160[0x20];
};

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
/* Fails the build when a field moves and costs nothing at run time. The arguments are turned into
   text as written, so a moved slot 13 reports "s_VKR_ContribLoader::pGetSol must sit at 8 * 13".
   The macro is left defined at the end because module.h uses it for its own records. */
#define VKR_CHECK_OFFSET(T, f, off) \
    static_assert(offsetof(T, f) == (off), #T "::" #f " must sit at " #off)
#else
#define VKR_CHECK_OFFSET(T, f, off) \
    _Static_assert(offsetof(T, f) == (off), #T "::" #f " must sit at " #off)
#endif

/* The expected offsets are written out by hand instead of being derived from the struct, so an
   edit to the padding above cannot silently adjust both sides. If a check fails, correct the
   struct and not the number, since the host was built against the number. */
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pHierName, 0x00);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pRealParamVals, 0x18);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pIntParamVals, 0x20);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pStrParamVals, 0x28);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pParamKind4Vals, 0x30);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pParamKind3Vals, 0x38);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pStateVarList, 0x50);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pNodeVars, 0x68);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pNetVectorBounds, 0x70);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pAuxVars, 0x78);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, instFlags, 0x80);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, isEncrypted, 0x84);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pNoiseSrcs, 0x88);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pEvents, 0x98);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pFileDescs, 0xa8);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pMD, 0xc0);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pSimInterface, 0xc8);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pPrivate, 0xd0);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pTimeControl, 0xd8);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pTerminateRequest, 0xe0);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, numMsgHashes, 0xf8);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, maxMsgHashes, 0x100);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pMsgHashes, 0x108);
VKR_CHECK_OFFSET(s_VKR_DeviceInst, pSerializer, 0x138);

VKR_CHECK_OFFSET(s_VKR_SimInterface, pCreateSystemVar, 0x00);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pCreateBranchVar, 0x10);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pGetRhsStamp, 0x28);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pGetReactiveRhsStamp, 0x30);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pGetTargetRhsStamp, 0x38);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pReportNoise, 0x40);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pGetDerivDoubletStamp, 0x48);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pGetJacobianStamp, 0x50);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pFormAnalysisQueryMask, 0x60);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pMessage, 0x68);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pNotifyLimiting, 0x70);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pCreateDelaySpec, 0x78);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pCopyDelaySpec, 0x80);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pCreateCrossEvent, 0x88);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pResetCrossEvent, 0x98);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pSaveCrossEvent, 0xa0);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pRestoreCrossEvent, 0xa8);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pSetRandomSeed, 0xb0);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pGetInitialSeed, 0xb8);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pSimControl, 0xc0);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pFileOpen, 0xc8);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pFileClose, 0xd0);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pFileWrite, 0xd8);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pFileScan, 0xe0);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pFileFlush, 0xe8);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pFileSeek, 0xf0);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pFileTell, 0xf8);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pFileEof, 0x108);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pFileError, 0x110);
VKR_CHECK_OFFSET(s_VKR_SimInterface, numSimParams, 0x128);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pSimParams, 0x130);
VKR_CHECK_OFFSET(s_VKR_SimInterface, numLimiters, 0x138);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pLimiters, 0x140);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pDiagnostic, 0x148);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pEigenSolve, 0x150);
VKR_CHECK_OFFSET(s_VKR_SimInterface, pReportUnnamedBranch, 0x160);
VKR_CHECK_OFFSET(s_VKR_SimInterface, keepStateVarNames, 0x180);
#ifdef __cplusplus
/* The offset of a field says nothing about the distance between array elements, so the table entry
   types are checked by size. One extra field would leave entry 0 readable and shift every entry
   after it. */
static_assert(sizeof(VKR_SimParamEntry) == 16, "VKR_SimParamEntry is 16 bytes");
static_assert(sizeof(VKR_LimiterEntry) == 24, "VKR_LimiterEntry is 24 bytes");
/* The total catches a slot added or dropped at the end, which checks on earlier offsets would
   miss. It matters for VKR_getPureRhsLoader too, which copies 34 slots. */
static_assert(sizeof(s_VKR_ContribLoader) == 34 * 8, "the loader has 34 slots");
static_assert(sizeof(s_VKR_AMS_ContribLoader) == 15 * 8, "the mixed-signal table has 15 slots");
static_assert(sizeof(VKR_LogicValue) == 16, "VKR_LogicValue is 16 bytes");
static_assert(sizeof(VKR_TerminateRequest) == 16, "VKR_TerminateRequest is 16 bytes");
static_assert(sizeof(s_VKR_StateVar) == 48, "VKR_StateVar is 48 bytes");
static_assert(sizeof(VKR_BranchInfo) == 48, "VKR_BranchInfo is 48 bytes");
static_assert(sizeof(VKR_StateVarNode) == 16, "state-variable list nodes are 16 bytes");
#endif

/* Here the offsets are written as 8 times the slot number so that they can be compared directly
   with the slot comments. Slots 0, 16 and 32 have no line of their own but are pinned by their
   checked neighbours and by the total size. */
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pLoadStaticRhs, 8 * 1);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pLoadReactiveRhs, 8 * 2);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pLoadStaticJacobian, 8 * 3);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pLoadStaticDoublet, 8 * 4);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pLoadReactiveJacobian, 8 * 5);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pLoadReactiveDoublet, 8 * 6);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pLoadRhsAC, 8 * 7);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pLoadDelay, 8 * 8);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pLoadDelay_dwrt, 8 * 9);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pAcceptDelay, 8 * 10);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pLoadZ_Transform, 8 * 11);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pLoadZ_Transform_dwrt, 8 * 12);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pGetSol, 8 * 13);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pDoNoise, 8 * 14);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pDoStrobe, 8 * 15);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pReportDiscontinuity, 8 * 17);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pDoBoundStep, 8 * 18);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pCrossEventSignal, 8 * 19);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pAcceptCrossEvent, 8 * 20);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pReportCrossViolation, 8 * 21);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pIsInitialStep, 8 * 22);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pIsFinalStep, 8 * 23);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pGetTime, 8 * 24);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pGetTimeTol, 8 * 25);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pGetFreq, 8 * 26);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pGetContribFactor, 8 * 27);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pGetDefault, 8 * 28);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pGetAnalysisQueryMask, 8 * 29);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pRequestIntStep, 8 * 30);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pAMS, 8 * 31);
VKR_CHECK_OFFSET(s_VKR_ContribLoader, pStatementCheck, 8 * 33);

VKR_CHECK_OFFSET(s_VKR_AMS_ContribLoader, pA2D_SM, 8 * 10);
VKR_CHECK_OFFSET(s_VKR_AMS_ContribLoader, pExportCtx1, 8 * 11);
/* Confirms that the 4-byte stride starts its row; the check on row 13 below then confirms that the
   padding fills the rest of it. */
VKR_CHECK_OFFSET(s_VKR_AMS_ContribLoader, exportStride, 8 * 12);
VKR_CHECK_OFFSET(s_VKR_AMS_ContribLoader, pExportCtx2, 8 * 13);
VKR_CHECK_OFFSET(s_VKR_AMS_ContribLoader, pExportNet, 8 * 14);
VKR_CHECK_OFFSET(VKR_LogicValue, width, 0);
VKR_CHECK_OFFSET(VKR_LogicValue, valueBits, 4);
VKR_CHECK_OFFSET(VKR_LogicValue, undefBits, 8);

VKR_CHECK_OFFSET(VKR_TimeControlData, d0, 0x00);
VKR_CHECK_OFFSET(VKR_TimeControlData, i8, 0x08);
VKR_CHECK_OFFSET(VKR_TimeControlData, d10, 0x10);
VKR_CHECK_OFFSET(VKR_TimeControlData, d18, 0x18);
VKR_CHECK_OFFSET(VKR_TimeControlData, d20, 0x20);
VKR_CHECK_OFFSET(VKR_TimeControlData, i28, 0x28);
VKR_CHECK_OFFSET(VKR_TimeControlData, list1, 0x30);
VKR_CHECK_OFFSET(VKR_TimeControlData, list2, 0x38);
VKR_CHECK_OFFSET(VKR_TerminateRequest, w0, 0);
VKR_CHECK_OFFSET(VKR_TerminateRequest, w4, 4);
VKR_CHECK_OFFSET(VKR_TerminateRequest, w8, 8);

VKR_CHECK_OFFSET(s_VKR_StateVar, svName, 0x08);
VKR_CHECK_OFFSET(s_VKR_StateVar, svId, 0x10);
VKR_CHECK_OFFSET(s_VKR_StateVar, svFlags, 0x14);
VKR_CHECK_OFFSET(s_VKR_StateVar, pBranchInfo, 0x28);
VKR_CHECK_OFFSET(VKR_BranchInfo, branchName, 0x00);
VKR_CHECK_OFFSET(VKR_BranchInfo, pPosVar, 0x08);
VKR_CHECK_OFFSET(VKR_BranchInfo, pNegVar, 0x10);
VKR_CHECK_OFFSET(VKR_BranchInfo, refCount, 0x18);
VKR_CHECK_OFFSET(VKR_BranchInfo, flowIndex, 0x1c);
VKR_CHECK_OFFSET(VKR_BranchInfo, pData, 0x20);
VKR_CHECK_OFFSET(VKR_BranchInfo, branchBits, 0x28);
VKR_CHECK_OFFSET(VKR_BranchInfo, branchType, 0x2c);

VKR_CHECK_OFFSET(VKR_EventDesc, owner, 0x08);
VKR_CHECK_OFFSET(VKR_EventDesc, eventType, 0x10);
VKR_CHECK_OFFSET(VKR_EventDesc, info, 0x18);

VKR_CHECK_OFFSET(s_VKR_ModuleDesc, pLibName, 0x10);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, pModuleName, 0x18);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, mdFlags, 0x38);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, numEvents, 0x48);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, numFileDescs, 0x4c);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, numOutVars, 0x54);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, pOutVarDescs, 0x58);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, moduleFlags, 0x70);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, finalizeAnalogTopology, 0x78);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, reportTopology, 0x80);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, createBranches, 0x88);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, createSystemStateVars, 0x90);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, setAnalogStamp, 0x98);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, doAnalogInitial, 0xa0);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, genericAnalogLoad, 0xa8);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, genericAnalogLoadRHS, 0xb0);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, doAnalogStrobe, 0xb8);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, setMemoryStates, 0xc0);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, resetMemoryStates, 0xc8);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, tranAcceptPoint, 0xd0);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, forceExecInvarCode, 0xd8);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, getOutVarInfo, 0xe0);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, pHostParamDesc, 0xe8);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, setAMS_Indices, 0xf8);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, AMS_GetArraySizes, 0x100);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, pD2A_ImportNames, 0x108);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, pD2A_ImportEvents, 0x110);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, pD2A_ImportTypes, 0x118);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, pAMS_Sizes, 0x120);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, stateSave, 0x128);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, restoreDeviceState, 0x130);
/* This check and the next hold in both builds, because the struct does not vary with the release.
   What varies is which of the two slots destroys an instance. */
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, slot138, 0x138);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, destroyInst, 0x140);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, numExportFuncs, 0x150);
VKR_CHECK_OFFSET(s_VKR_ModuleDesc, pExportFuncs, 0x158);

#endif /* VKR_RECORDS_H */
