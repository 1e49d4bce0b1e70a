// Ferroelectric transistor, what the switching-gate frames share: ports d,
// g, s, b, gfe; internal nodes di, si; the seven unnamed branches with the
// switching branch g-gfe and its current variable (pAuxVars[2]); the
// solution columns; the 8/3/21/18 stamps in storage and request order; the
// time derivative _opddt4 and the integral _opidt3; and the load steps the
// switching-gate frames run alike (the g-gfe branch in its mode) over those
// of every frame (FetSteps: channel and charges with their loads, the
// initial-step offset, and the gate layer driven by the gate charge with its
// branch row). ChannelStamps holds the node columns and the channel's and
// charges' stamps that frames with A002's node columns share (the
// switching-gate, charge-port and initial-step frames), with the entries of
// a potential g-gfe branch's row; reportBranches the family's standard
// branch list with a frame's own branches, gateFrameBranches the seven of
// the frames with ports d, g, s, b, gfe; FetDefaults the family's parameter
// counts. The switching-gate shape's instance and static residuals are also
// the charge-port and initial-step frames'.
//
// A frame derives from SwitchGateShape<B> and adds what is its own
// (operators with their argument lists, doublets, further columns, events,
// memory variables) and its `evaluate`, which calls the shared steps and
// the core's stages in the frame's load order.
#pragma once

#include <array>
#include <type_traits>

#include "../template/module_template.h"
#include "fet_core.h"
#include "fet_tables.h"

namespace vkr::fet {

using namespace vkr::tmpl;

// Solution columns of the Jacobian.
enum : uint8_t {
    cGfe = 0,
    cSi = 1,
    cDi = 2,
    cD = 3,
    cS = 4,
    cB = 5,
    cPair = 6,  // V(g) - V(gfe)
    cDdt = 7,   // the time derivative's variable
    cIdt = 8,   // the integral's variable
    cIbr = 9,   // the g-gfe branch current
};

// The six node columns in storage order.
inline constexpr std::array<uint8_t, 6> kNodeCols{cGfe, cSi, cDi, cD, cS, cB};

// Node and variable names of the base topology.
inline constexpr Var vD = port(0), vG = port(1), vS = port(2), vB = port(3), vGfe = port(4);
inline constexpr Var vDi = aux(0), vSi = aux(1), vIbr = aux(2);

// Operator numbers.
inline constexpr int kOpDdt = 4, kOpIdt = 3;

// a followed by b.
template <class E, size_t N, size_t M>
constexpr std::array<E, N + M> concat(const std::array<E, N> &a, const std::array<E, M> &b) {
    std::array<E, N + M> r{};
    for (size_t i = 0; i < N; ++i) r[i] = a[i];
    for (size_t i = 0; i < M; ++i) r[N + i] = b[i];
    return r;
}
// The first N entries of a.
template <size_t N, class E, size_t M>
constexpr std::array<E, N> head(const std::array<E, M> &a) {
    static_assert(N <= M);
    std::array<E, N> r{};
    for (size_t i = 0; i < N; ++i) r[i] = a[i];
    return r;
}

// What the time derivative _opddt4 differentiates in the flow form of the
// g-gfe branch.
enum class DdtArgument : uint8_t {
    // V(g) - V(gfe); the flow value multiplies its derivative by
    // feArea*feGain, whose chain-rule partials the branch row carries.
    Voltage,
    // The layer's charge feArea*feGain*(V(g) - V(gfe)), its partials passed
    // through the operator's doublets; the flow value is the derivative.
    Charge,
};

// The events of a frame with an optional initial-step event: that one
// event, else none.
template <bool HasEvent>
constexpr auto initialStepEvents() {
    if constexpr (HasEvent) {
        return std::array<EventSpec, 1>{{{EventKind::InitialStep}}};
    } else {
        return std::array<EventSpec, 0>{};
    }
}
// The memory variables of a frame with an optional one: its label and
// `_RV` slot, else none.
template <bool HasMemory>
constexpr auto optionalMemVar(const char *label, int slot) {
    if constexpr (HasMemory) {
        return std::array<MemVarSpec, 1>{{{label, static_cast<uint8_t>(slot)}}};
    } else {
        return std::array<MemVarSpec, 0>{};
    }
}

// The family's unnamed branches in report order (by name), each with its
// branchShared byte: the standard ones d-di 2, di-b 4, di-si 5, gfe-b 8 (a
// frame without it: HasGfeB false; its part gfeBPart), si-b siByte and si-s
// siByte + 1, with gfe and si where the instance keeps them; between di-si
// and gfe-b the frame's branches from g (`fromG`: the g-gfe branch, and g-b
// or g-gdum where it has them), between gfe-b and si-b its further ones
// (`further`), each in report order.
template <bool HasGfeB = true, size_t G, size_t F>
constexpr std::array<Tagged<BranchSpec>, 5 + (HasGfeB ? 1 : 0) + G + F> reportBranches(
    const std::array<Tagged<BranchSpec>, G> &fromG, const std::array<Tagged<BranchSpec>, F> &further,
    Var gfe = vGfe, Var si = vSi, uint8_t siByte = 13, uint8_t gfeBPart = kAlways) {
    std::array<Tagged<BranchSpec>, 5 + (HasGfeB ? 1 : 0) + G + F> r{};
    size_t n = 0;
    r[n++] = {{"_ub_d_di_i", vD, vDi, VKR_BRANCH_POTENTIAL, 1, 2}};
    r[n++] = {{"_ub_di_b_i", vDi, vB, VKR_BRANCH_POTENTIAL, 1, 4}};
    r[n++] = {{"_ub_di_si_i", vDi, si, VKR_BRANCH_POTENTIAL, 1, 5}};
    for (const Tagged<BranchSpec> &b : fromG) r[n++] = b;
    if constexpr (HasGfeB) r[n++] = {{"_ub_gfe_b_i", gfe, vB, VKR_BRANCH_POTENTIAL, 1, 8}, gfeBPart};
    for (const Tagged<BranchSpec> &b : further) r[n++] = b;
    r[n++] = {{"_ub_si_b_i", si, vB, VKR_BRANCH_POTENTIAL, 1, siByte}};
    r[n++] = {{"_ub_si_s_i", si, vS, VKR_BRANCH_POTENTIAL, 1, static_cast<uint8_t>(siByte + 1)}};
    return r;
}
// No branches of a kind.
inline constexpr std::array<Tagged<BranchSpec>, 0> kNoBranches{};
// One branch of every build.
constexpr std::array<Tagged<BranchSpec>, 1> oneBranch(const BranchSpec &b) { return {{{b}}}; }

// The unnamed branches of a frame with the half-leakage branches gfe-di and
// gfe-si (kind 2, tagged kHalfLeak: a build without them drops them), in
// report order, with gfe and si where the instance keeps them and the g-gfe
// branch as given.
constexpr std::array<Tagged<BranchSpec>, 9> halfLeakFrameBranches(Var gfe, Var si, BranchSpec gate) {
    return reportBranches(oneBranch(gate),
                          std::array<Tagged<BranchSpec>, 2>{{
                              {{"_ub_gfe_di_i", gfe, vDi, VKR_BRANCH_POTENTIAL, 2, 9}, kHalfLeak},
                              {{"_ub_gfe_si_i", gfe, si, VKR_BRANCH_POTENTIAL, 2, 10}, kHalfLeak},
                          }},
                          gfe, si);
}

// The leakage branches gfe-si and gfe-di: V(gfe,x) weighted, over leakRes.
enum class InnerLeak : uint8_t {
    None,
    Half,   // (V*0.5)/leakRes
    Tenth,  // (V/10.0)/leakRes
    Whole,  // V/leakRes
};

// The template's defaults with the family's parameter counts: the base of
// every frame's description.
struct FetDefaults : ModuleDefaults {
    static constexpr int numReal = kNumRealParams, numInt = kNumIntParams, numStr = 0;
};

// The load steps every frame of the family runs alike, over the node
// columns cGfe .. cB and the pair column cPair of its description (the
// gfe node is the variable of column cGfe, a port or an internal node):
// the evaluation (parameters, node values, core) and the bias, channel and
// charges with their loads.
template <class B>
struct FetSteps {
    // The channel and charges run over the six node columns (cGfe .. cB).
    static constexpr int kNodeColumns = 6;
    template <class T>
    using CoreOf = Core<B, LeadingColumns<T, kNodeColumns>, T>;

    // One evaluation: the parameters, the node values (the six nodes
    // narrowed to their columns, V(g) - V(gfe) on its pair column) and the
    // core over them. TN, the number type of the channel and charges, may
    // carry the inner-gate sensitivity over the narrowed one (a Tangent,
    // fet_sensitivity.h), V(gfe) its seed.
    template <class T, class TN = LeadingColumns<T, kNodeColumns>>
    struct Evaluation {
        template <class F>
        explicit Evaluation(F &f)
            : P{f.inst->pRealParamVals, f.inst->pIntParamVals},
              n{node(f, cD), node(f, cS), node(f, cB), node(f, cGfe), node(f, cDi), node(f, cSi),
                f.probe(cPair) - f.get(F::Desc::columns[cGfe].a)},
              e(P, f.ls->RV.data(), f.ls->held.data(), f.invar(), n) {}
        Evaluation(const Evaluation &) = delete;
        Evaluation &operator=(const Evaluation &) = delete;

        const Params P;
        const Nodes<TN, T> n;
        Core<B, TN, T> e;

    private:
        // The node's value seeded on its column of the narrower number.
        template <class F>
        static TN node(F &f, int c) {
            return seeded<TN>(f, c);
        }
        template <class U, class F>
        static U seeded(F &f, int c) {
            if constexpr (is_dual_v<U>) {
                return U::variable(f.columnValue(c), c);
            } else if constexpr (std::is_same_v<U, double>) {
                return f.probe(c);
            } else {
                return U::seed(seeded<typename U::Value>(f, c), c == cGfe);
            }
        }
    };

    // Bias, channel and charges with their loads (the channel current and
    // the series resistances in static 0-2, the charges in reactive 0-2),
    // the gate-leak values and the layer's parameter-only coefficients: the
    // steps before the integral's argument.
    template <class T, class F, class E>
    static void beforeIntegral(F &f, E &e) {
        const auto &n = e.V;
        e.bias();
        e.invariantDeviceConstants();
        e.channel();
        e.charges();
        f.rhs(0) += widen<T>(e.P.polarity() * e.mode * e.ids);
        f.rhs(1) += widen<T>((n.d - n.di) / e.slot(B::slots.rd));
        f.rhs(2) += widen<T>((n.si - n.s) / e.slot(B::slots.rs));
        for (int k = 0; k < 3; ++k) f.qrhs(k) += widen<T>(e.reactive(k));
        e.gateLeak(val(n.gfe), val(n.si), val(n.di));
        e.invariantLayerCoefficients();
    }

    // The leakage term of a branch gfe-si or gfe-di in the form W, from
    // its voltage v = V(gfe,x).
    template <InnerLeak W, class T>
    static T innerLeak(const T &v, double R) {
        static_assert(W != InnerLeak::None, "a leakage branch has its form");
        if constexpr (W == InnerLeak::Half) {
            return (v * 0.5) / R;
        } else if constexpr (W == InnerLeak::Tenth) {
            return (v / 10.0) / R;
        } else {
            return v / R;
        }
    }

    // The half-leakage branches gfe-si and gfe-di of conductance
    // 0.5/leakRes: (V(gfe,x)*0.5)/leakRes into the static residuals rowSi
    // and rowSi + 1, each on its own pair column (colSi, colSi + 1).
    template <class F, class E>
    static void halfLeaks(F &f, E &e, int rowSi, int colSi) {
        const double vGfe = val(e.V.gfe), R = e.P.leakRes();
        f.rhs(rowSi) += innerLeak<InnerLeak::Half>(f.seed(colSi, vGfe - val(e.V.si)), R);
        f.rhs(rowSi + 1) += innerLeak<InnerLeak::Half>(f.seed(colSi + 1, vGfe - val(e.V.di)), R);
    }

    // The gate-charge offset of this load (a frame with the initial-step
    // event 0): the initial-step statement when the event signals, else the
    // value its slot holds.
    template <class F, class E>
    static void initialStep(F &f, E &e) {
        if (VKR_eventSignal(f.event(0), f.ldr) != 0) {
            e.initialCharge();
        } else {
            e.heldInitialCharge();
        }
    }

    // The gate-charge offset Qginit of this load as the record's trigger
    // runs it: the initial-step statement when the event signals (above),
    // when the load runs the parameter-only statements, when the running
    // analysis matches the trigger mask (`analysisMatches`, the frame's
    // test), else the value its slot holds; or the statement at every load;
    // nothing in a frame without Qginit.
    template <class F, class E>
    static void offset(F &f, E &e, bool analysisMatches = false) {
        constexpr OffsetTrigger t = B::offsetTrigger;
        if constexpr (t == OffsetTrigger::Event) {
            initialStep(f, e);
        } else if constexpr (t == OffsetTrigger::ParameterOnly) {
            f.invar() ? e.initialCharge() : e.heldInitialCharge();
        } else if constexpr (t == OffsetTrigger::AnalysisMask) {
            analysisMatches ? e.initialCharge() : e.heldInitialCharge();
        } else if constexpr (t == OffsetTrigger::EveryLoad) {
            e.initialCharge();
        }
    }

    // The gate layer of a frame whose layer g-gfe is a potential branch
    // driven by the gate charge (the charge-port and initial-step frames),
    // after the steps before the integral: the initial polarisation with
    // its powers and voltage (parameter-only, where the map keeps them), the
    // offset Qginit as the record's trigger runs it (the initial-step event;
    // the parameter-only statements, else the held value; every load), the
    // integral's argument (the value its slot holds) with the initial
    // condition 0.0, the net charge with the integral's value (column cIdt)
    // in the record's weight, the layer voltage Vfe, and the layer's terms
    // of the branch row `row`, Vfe + (Ibr*0.0)*leakRes with Ibr on column
    // cIbr. The template adds the branch equation (+Ibr at g-gfe,
    // -(V(g) - V(gfe)) in the row) unless the branch is shared.
    template <class T, class F, class E>
    static void gateChargeLayer(F &f, E &e, int cIdt, int cIbr, int row) {
        static_assert(B::offsetTrigger == OffsetTrigger::Event || B::offsetTrigger == OffsetTrigger::ParameterOnly ||
                          B::offsetTrigger == OffsetTrigger::EveryLoad,
                      "a trigger of the gate-charge layer");
        e.initialPolarisation();
        offset(f, e);
        f.idtSetArg3(kOpIdt, T(e.idtArg()), 0.0);
        const T vfe = e.template layerField<T>(e.layerNetCharge(f.idtValue(kOpIdt, cIdt)));
        f.rhs(row) += vfe + (f.probe(cIbr) * 0.0) * e.P.leakRes();
    }
};

// The entries of residual `row` against the six nodes (nonlinear).
constexpr std::array<JacStamp, 6> nodesJac(uint8_t row) {
    return {{{row, cGfe, 1}, {row, cSi, 1}, {row, cDi, 1}, {row, cD, 1}, {row, cS, 1}, {row, cB, 1}}};
}

// The node columns (gfe, si, di, d, s, b, then the pair (g, gfe)) and the
// channel's and charges' stamps, the first of their kinds in the frames
// with these columns: static 0 channel, 1 drain and 2 source series
// resistance, 3-5 the charge branches (no static current) with their
// Jacobian entries 0-9; reactive 0-2 the charges with their 18 entries, in
// A002's request order. A frame's description derives from it (it stands
// for the template's defaults and the family's parameter counts). Gfe and
// Si are where the instance keeps gfe and si (a port and pAuxVars[1] in
// ChannelStamps).
template <Var Gfe, Var Si>
struct ChannelStampsAt : FetDefaults {
    static constexpr std::array<Column, 7> nodeColumns{{
        {Gfe, none}, {Si, none}, {vDi, none}, {vD, none}, {vS, none}, {vB, none}, {vG, Gfe},
    }};
    static constexpr std::array<RhsStamp, 6> channelStaticRhs{{
        {vDi, Si, 1}, {vD, vDi, 0}, {Si, vS, 0}, {Si, vB, 0}, {vDi, vB, 0}, {Gfe, vB, 0},
    }};
    static constexpr std::array<JacStamp, 10> channelStaticJac =
        concat(nodesJac(0), std::array<JacStamp, 4>{{{1, cDi, 0}, {1, cD, 0}, {2, cSi, 0}, {2, cS, 0}}});
    static constexpr std::array<RhsStamp, 3> reactiveRhs{{{Si, vB, 1}, {vDi, vB, 1}, {Gfe, vB, 1}}};
    static constexpr std::array<JacStamp, 18> reactiveJac = concat(concat(nodesJac(0), nodesJac(1)), nodesJac(2));
    static constexpr std::array<uint8_t, 3> reactiveRhsOrder{1, 2, 0};
    static constexpr std::array<uint8_t, 18> reactiveJacOrder{11, 9, 8, 6, 10, 7, 17, 15, 14,
                                                              12, 16, 13, 5, 3, 2, 0, 4, 1};

    // The layer's entries of the branch row `row` of a potential g-gfe
    // branch driven by the gate charge: against the six nodes, the branch
    // current (column cI) and the integral (column cIdt).
    static constexpr std::array<JacStamp, 8> layerRowJac(uint8_t row, uint8_t cI, uint8_t cIdt) {
        return concat(nodesJac(row), std::array<JacStamp, 2>{{{row, cI, 0}, {row, cIdt, 1}}});
    }
    // The branch equation's entries of a potential branch: the current
    // (column cI) in the node pair's rows, the pair (column cV) in the row.
    static constexpr std::array<JacStamp, 2> branchEquationJac(uint8_t row, uint8_t nodeRows, uint8_t cI,
                                                               uint8_t cV) {
        return {{{nodeRows, cI, 0}, {row, cV, 0}}};
    }
};
using ChannelStamps = ChannelStampsAt<vGfe, vSi>;

// The seven unnamed branches of the frames with ports d, g, s, b, gfe in
// report order, with their branchShared bytes; the g-gfe branch (index 3,
// byte 6) as the frame gives it.
constexpr std::array<BranchSpec, 7> gateFrameBranches(const BranchSpec &gate) {
    return untagged(reportBranches(oneBranch(gate), kNoBranches));
}

// Table `a` with `entry` inserted at index `at` (the later entries one up).
template <class E, size_t N>
constexpr std::array<E, N + 1> inserted(const std::array<E, N> &a, size_t at, const E &entry) {
    std::array<E, N + 1> r{};
    for (size_t i = 0, k = 0; i <= N; ++i) r[i] = i == at ? entry : a[k++];
    return r;
}
// A request order over a table in which an entry was inserted at index `at`
// (`inserted`): the old entries renumbered, the new one requested right
// after the old entry `after`.
template <size_t N>
constexpr std::array<uint8_t, N + 1> insertedRequest(const std::array<uint8_t, N> &order, uint8_t at,
                                                     uint8_t after) {
    std::array<uint8_t, N + 1> r{};
    size_t k = 0;
    for (uint8_t i : order) {
        r[k++] = i >= at ? static_cast<uint8_t>(i + 1) : i;
        if (i == after) r[k++] = at;
    }
    return r;
}

// The switching-gate shape. Its instance (ports d, g, s, b, gfe; internal
// nodes di, si; the g-gfe branch current pAuxVars[2]) and its static
// residuals with their request order are also those of the charge-port and
// initial-step frames, which take them from here.
template <class B>
struct SwitchGateShape : ChannelStamps, FetSteps<B> {
    using Traits = B;

    static constexpr int32_t moduleFlags = 0x400;
    static constexpr int nullDescriptorLine = B::nullDescriptorLine;
    static constexpr int numRV = B::rvCount;
    static constexpr std::array<const char *, 5> ports{"d", "g", "s", "b", "gfe"};
    static constexpr std::array<const char *, 2> internal{"di", "si"};
    static constexpr int numAux = 3;
    static constexpr int numHeld = B::heldSlots.count();

    // Index of the switching branch below.
    static constexpr int kGateBranch = 3;
    static constexpr auto branches = gateFrameBranches(
        {"_ub_g_gfe_i", vG, vGfe, VKR_BRANCH_SWITCH, 3, 6, 2, Form::Switch, 6, 7, cIbr, cPair});
    static constexpr int numShared = 15;
    static constexpr int numFlowSlots = 15;

    static constexpr auto columns =
        concat(nodeColumns, std::array<Column, 3>{{{opVar(kOpDdt), none}, {opVar(kOpIdt), none}, {vIbr, none}}});
    // The doublet of the time derivative against (g, gfe).
    static constexpr DoubletSpec ddtDoublet{kOpDdt, cPair, DDT_ENTRY, VKR_CONST_DEP};

    // Static residuals after the channel's: 6 the g-gfe branch equation, 7
    // the g-gfe node pair.
    static constexpr auto staticRhs =
        concat(channelStaticRhs, std::array<RhsStamp, 2>{{{vIbr, none, 1}, {vG, vGfe, 0}}});
    // Static Jacobian after the channel's: the g-gfe branch row (6) against
    // the nodes, the pair, both operators' variables and the current, and
    // the current in the node pair's row (7).
    static constexpr auto staticJac =
        concat(concat(channelStaticJac, nodesJac(6)), std::array<JacStamp, 5>{{
                                                          {6, cPair, 0}, {6, cDdt, 1}, {6, cIdt, 1}, {7, cIbr, 0},
                                                          {6, cIbr, 0},
                                                      }});
    static constexpr std::array<uint8_t, 8> staticRhsOrder{6, 1, 4, 0, 7, 5, 3, 2};
    static constexpr std::array<uint8_t, 21> staticJacOrder{17, 18, 20, 15, 13, 12, 10, 16, 14, 11, 7,
                                                            6,  5,  3,  2,  0,  4,  1,  19, 9,  8};

    // After the integral's argument: the polarisation from the integral's
    // value, then the g-gfe branch.
    template <class T, DdtArgument A = DdtArgument::Voltage, class F, class E>
    static void afterIntegral(F &f, E &e, double leakWeight) {
        e.polarisation(f.idtValue(kOpIdt, cIdt));
        gateBranch<T, A>(f, e, leakWeight);
    }

    // The g-gfe branch in its mode, once the polarisation is known: flow
    // through the time derivative of the frame's argument A while feThick is
    // non-zero, with the frame's weight of the leakage term; a short while
    // it is zero.
    template <class T, DdtArgument A, class F, class E>
    static void gateBranch(F &f, E &e, double leakWeight) {
        if (e.P.feThick() != 0.0) {
            e.flowLayer(val(e.V.gPair));
            if constexpr (A == DdtArgument::Voltage) {
                f.ddtSetArg(kOpDdt, e.V.gPair);
            } else {
                f.ddtSetArg(kOpDdt, e.layerCharge());
            }
            f.flowForm(kGateBranch);
            const T ddt = f.ddtSol(kOpDdt, cDdt) * f.ddtInvScale(kOpDdt);
            if constexpr (A == DdtArgument::Voltage) {
                e.flowBranchValue(ddt, leakWeight);
            } else {
                e.chargeFlowBranchValue(ddt, leakWeight);
            }
        } else {
            e.potentialLayer();
            f.potentialForm(kGateBranch);
        }
        f.rhs(F::Desc::branches[kGateBranch].branchRow) += e.branchValue;
    }
};

}  // namespace vkr::fet
