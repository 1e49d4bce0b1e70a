// A small stand-in for the host simulator: a simulator interface that
// records messages, "exit" requests and branch-variable requests, an
// instance record, and a loader with settable time, analysis mask and step
// flags that records bound-step and cross-violation reports.
#pragma once

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "vkr/events.h"
#include "vkr/records.h"

namespace fake {

struct Message {
    int type;
    std::string text;
    VKR_DeviceInst *inst;
};

struct Control {
    std::string action;
    int one;
    VKR_DeviceInst *inst;
    void *null_;
    VKR_SimInterface *si;
};

// The interface record comes first so that the host callbacks can find
// their fake from the interface pointer they are given.
struct Sim {
    VKR_SimInterface si;
    std::vector<Message> messages;
    std::vector<Control> controls;
    std::vector<std::string> branchRequests;
    std::vector<std::string> maskNames;
    int nextId = 100;
    // Every event in order: "msg" or "exit", to check that an error comes first.
    std::vector<std::string> order;

    Sim()
    {
        std::memset(&si, 0, sizeof si);
        si.pMessage = &onMessage;
        si.pSimControl = &onControl;
        si.pCreateBranchVar = &onCreateBranchVar;
        si.pFormAnalysisQueryMask = &onFormMask;
    }
    Sim(const Sim &) = delete;
    Sim &operator=(const Sim &) = delete;

    static Sim &of(VKR_SimInterface *p) { return *reinterpret_cast<Sim *>(p); }

    static void onMessage(int32_t type, const char *text, VKR_DeviceInst *inst, VKR_SimInterface *p)
    {
        of(p).messages.push_back({type, text, inst});
        of(p).order.push_back("msg");
    }
    static void onControl(const char *action, int32_t one, VKR_DeviceInst *inst, void *n,
                          VKR_SimInterface *p)
    {
        of(p).controls.push_back({action, one, inst, n, p});
        of(p).order.push_back("exit");
    }
    // The host data passed to the topology callbacks is the fake itself.
    static void onCreateBranchVar(const char *, const char *branchName, int32_t *id, void *data)
    {
        Sim &s = *static_cast<Sim *>(data);
        s.branchRequests.push_back(branchName);
        *id = s.nextId++;
    }
    // A host mapping that differs from the default one, to see which is used.
    static uint64_t onFormMask(VKR_SimInterface *p, int32_t count, ...)
    {
        va_list ap;
        va_start(ap, count);
        uint64_t m = 0;
        for (int i = 0; i < count; ++i) {
            const char *name = va_arg(ap, const char *);
            of(p).maskNames.push_back(name);
            m |= VKR_DefaultFormAnalysisQueryMask(p, 1, name);
        }
        va_end(ap);
        return m;
    }
};

struct Inst {
    VKR_DeviceInst rec;
    explicit Inst(Sim &sim, const char *name = "x1")
    {
        std::memset(&rec, 0, sizeof rec);
        rec.pHierName = name;
        rec.pSimInterface = &sim.si;
    }
    Inst(const Inst &) = delete;
    Inst &operator=(const Inst &) = delete;
    VKR_DeviceInst *p() { return &rec; }
};

struct BoundStep {
    int reason;
    double maxStep;
};

struct Loader {
    VKR_ContribLoader l;
    double time = 0.0;
    bool hasTimeTol = false;
    double timeTol = 0.0;
    uint64_t mask = VKR_ANALYSIS_TRAN;
    int initialStep = 0;
    int finalStep = 0;
    std::vector<BoundStep> boundSteps;
    std::vector<double> crossViolations;

    Loader()
    {
        std::memset(&l, 0, sizeof l);
        l.pGetTime = [](VKR_ContribLoader *p, VKR_DeviceInst *) { return of(p).time; };
        l.pGetAnalysisQueryMask = [](VKR_ContribLoader *p, VKR_DeviceInst *) { return of(p).mask; };
        l.pIsInitialStep = [](VKR_ContribLoader *p, VKR_DeviceInst *) { return int32_t(of(p).initialStep); };
        l.pIsFinalStep = [](VKR_ContribLoader *p, VKR_DeviceInst *) { return int32_t(of(p).finalStep); };
        l.pDoBoundStep = [](int32_t reason, VKR_ContribLoader *p, VKR_DeviceInst *, double step) {
            of(p).boundSteps.push_back({reason, step});
        };
        l.pReportCrossViolation = [](int32_t, int32_t, VKR_ContribLoader *p, VKR_DeviceInst *, double t) {
            of(p).crossViolations.push_back(t);
        };
    }
    Loader(const Loader &) = delete;
    Loader &operator=(const Loader &) = delete;

    void setTimeTol(double tol)
    {
        hasTimeTol = true;
        timeTol = tol;
        l.pGetTimeTol = [](VKR_ContribLoader *p, VKR_DeviceInst *) { return of(p).timeTol; };
    }

    static Loader &of(VKR_ContribLoader *p) { return *reinterpret_cast<Loader *>(p); }
    VKR_ContribLoader *p() { return &l; }
};

} // namespace fake
