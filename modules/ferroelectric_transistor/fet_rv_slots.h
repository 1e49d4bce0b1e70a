// Ferroelectric transistor (family A): the `_RV` slot of every named
// quantity, the family's ordered list of slot keys, the membership sets
// frames keep over them with the maps they give, and the held tables.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>

namespace vkr::fet {

// ---------------------------------------------------------------------------
// `_RV` slot of every named quantity; -1 where a build does not keep it.
// ---------------------------------------------------------------------------
struct RvSlots {
    int feGain, covD, covS, feE, igD, feField, igS;
    int fermiS, fermiD, fermiX, vgsF, vgdF, expFD, argFD, expFS;
    int argFS, fSat, fSatQ, ids, iTun, idtArg, leff, qb;
    int qd, qdi, qfD, qovD, pol, pol3, pol4, qg;
    int qgi, Qginit, qinvD, qinvS, qchD, qinvX, qchS;
    int Qgnet, qScale, qs, qsi, qfS, qovS, rd, rs;
    int vbs, vbsEff, vbsi, dvDibl, satPow, satRoot, satRatio;
    int vds, vdsat, vdsatQ, vdsatV, vdsi, vFe;
    int vgdi, vgs, vgsEff, vgsm, vgsi, vQ, vQn, vthB;
    int vthI, vthFS, vthFD, vthS, vthD, vthX, nBody, feA;
    int feB, feC, feD, vtDibl, vtSub, dqinv, partDen, qCorr;
    int mode, expS, expD, expX, argS, argD, argX, uBal;
    int balW, balW2, mass, ideality, nVt, vt, phiS, qpD;
    int qbD, qddD, qddSum, qpS, qbS, qddS, vBalLim, vInj;
    int eta;
    // Quantities of the frames with the integrator node idum: the leakage
    // sum of the inner gate (the slot of the integral's argument), the
    // coefficient of V(idum) in idum's charge, and the working copy of a
    // memory variable.
    int ileak, cIdum, memWork;
    // Quantities some frames keep beyond the reference's (-1 in it): the
    // layer's initial polarisation, its cube and fourth power, and the
    // voltage of the layer at that polarisation.
    int pInit, pInit3, pInit4, vFeInit;
};

// The reference table: 113 slots; A002 never writes 1, 33, 48, 62 and 63.
inline constexpr RvSlots kReferenceSlots = {
    0, 2, 3, 4, 5, 6, 7,
    8, 9, 10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23,
    24, 25, 26, 27, 28, 29, 30, 31,
    32, 34, 35, 36, 37, 38, 39,
    40, 41, 42, 43, 44, 45, 46, 47,
    49, 50, 51, 52, 53, 54, 55,
    56, 57, 58, 59, 60, 61,
    64, 65, 66, 67, 68, 69, 70, 71,
    72, 73, 74, 75, 76, 77, 78, 79,
    80, 81, 82, 83, 84, 85, 86, 87,
    88, 89, 90, 91, 92, 93, 94, 95,
    96, 97, 98, 99, 100, 101, 102, 103,
    104, 105, 106, 107, 108, 109, 110, 111,
    112,
    21, 1, 33,
    -1, -1, -1, -1,
};
inline constexpr int kReferenceRvCount = 113;
inline constexpr int kNamedQuantities = 115;
static_assert(sizeof(RvSlots) == kNamedQuantities * sizeof(int), "RvSlots holds one int per quantity");

// The family's `_RV` layout is one ordered list of keys: the reference's
// slots 0 .. 112 (a slot's key is its number), with the keys of the further
// quantities inserted where the frames that keep them place them. A frame's
// map is a membership set over the keys: each member at its rank among the
// members in list order.
inline constexpr int kPInitKey = 113, kPInit3Key = 114, kPInit4Key = 115, kVfeInitKey = 116;
inline constexpr int kNumKeys = 117;

// The key of every quantity: its reference slot, or its further key.
inline constexpr RvSlots kSlotKeys = [] {
    RvSlots k = kReferenceSlots;
    k.pInit = kPInitKey;
    k.pInit3 = kPInit3Key;
    k.pInit4 = kPInit4Key;
    k.vFeInit = kVfeInitKey;
    return k;
}();

// Where the further keys stand: each right after the key named with it
// (the initial polarisation and its powers after qb, the initial voltage
// after the spare slot 48).
struct KeyInsertion {
    int key, after;
};
inline constexpr std::array<KeyInsertion, 4> kKeyInsertions{{
    {kPInitKey, 23}, {kPInit3Key, kPInitKey}, {kPInit4Key, kPInit3Key}, {kVfeInitKey, 48},
}};

// The ordered list.
inline constexpr std::array<int, kNumKeys> kKeyOrder = [] {
    std::array<int, kNumKeys> order{};
    int n = 0;
    // Appends `key`, then (recursively) the keys inserted after it.
    auto place = [&](auto &self, int key) -> void {
        order[n++] = key;
        for (const KeyInsertion &i : kKeyInsertions)
            if (i.after == key) self(self, i.key);
    };
    for (int s = 0; s < kReferenceRvCount; ++s) place(place, s);
    return order;
}();

// A set of keys: the quantities' slots a frame keeps.
struct RvMembers {
    uint64_t w[2] = {0, 0};
    constexpr bool has(int k) const { return k >= 0 && k < kNumKeys && ((w[k / 64] >> (k % 64)) & 1u); }
    // The members before key k in the ordered list: k's slot in the frame's
    // `_RV`.
    constexpr int rank(int k) const {
        int n = 0;
        for (int key : kKeyOrder) {
            if (key == k) break;
            n += has(key) ? 1 : 0;
        }
        return n;
    }
    constexpr int count() const {
        int n = 0;
        for (int key : kKeyOrder) n += has(key) ? 1 : 0;
        return n;
    }
    constexpr RvMembers with(std::initializer_list<int> keys) const {
        RvMembers m = *this;
        for (int k : keys) m.w[k / 64] |= uint64_t(1) << (k % 64);
        return m;
    }
    constexpr RvMembers without(std::initializer_list<int> keys) const {
        RvMembers m = *this;
        for (int k : keys) m.w[k / 64] &= ~(uint64_t(1) << (k % 64));
        return m;
    }
};
// A002's set: the reference slots.
inline constexpr RvMembers kAllReferenceSlots = [] {
    RvMembers m;
    for (int s = 0; s < kReferenceRvCount; ++s) m = m.with({s});
    return m;
}();

// The `_RV` map of a frame keeping `members`: each quantity at its key's
// rank among the members, -1 where its key is not one.
constexpr RvSlots slotsOf(const RvMembers &members) {
    auto a = std::bit_cast<std::array<int, kNamedQuantities>>(kSlotKeys);
    for (int &s : a) s = members.has(s) ? members.rank(s) : -1;
    return std::bit_cast<RvSlots>(a);
}

// The reference list without the gate-charge offset Qginit (slot 34): 112
// slots, the later ones one lower (the frames without an initial step).
inline constexpr RvMembers kWithoutQginit = kAllReferenceSlots.without({34});
inline constexpr RvSlots kSlotsWithoutQginit = slotsOf(kWithoutQginit);
static_assert(kWithoutQginit.count() == 112 && kSlotsWithoutQginit.Qginit == -1 &&
              kSlotsWithoutQginit.qgi == 32 && kSlotsWithoutQginit.qinvD == 34 &&
              kSlotsWithoutQginit.eta == 111);

// The reference slots with the initial polarisation, its powers and the
// initial voltage: 117 slots (0-23 kept, 24-48 three later, 49-112 four
// later; the new ones at 24-26 and 52).
inline constexpr RvMembers kWithInitialPolarisation =
    kAllReferenceSlots.with({kPInitKey, kPInit3Key, kPInit4Key, kVfeInitKey});
inline constexpr RvSlots kSlotsWithInitialPolarisation = slotsOf(kWithInitialPolarisation);
static_assert(kWithInitialPolarisation.count() == 117 && kSlotsWithInitialPolarisation.qb == 23 &&
              kSlotsWithInitialPolarisation.pInit == 24 && kSlotsWithInitialPolarisation.qd == 27 &&
              kSlotsWithInitialPolarisation.vFeInit == 52 && kSlotsWithInitialPolarisation.vbs == 53 &&
              kSlotsWithInitialPolarisation.eta == 116);

// Held copies of parameter-only assignments whose variable has a second
// writer (copied back into the slot at every load that skips the block):
// their indices in the local state's held array, -1 where a build keeps no
// copy.
struct HeldSlots {
    int nBody;    // 1 while bodyFactor = 0
    int uBal;     // 0
    int Qginit;   // its parameter-only value (0, or the offset t*r of the
                  // record's parameterOnlyOffset); an initial step
                  // overrides it for its own load only
    int feField;  // 0 while feThick = 0
    constexpr int count() const {
        int n = 0;
        for (int k : {nBody, uBal, Qginit, feField}) n = k + 1 > n ? k + 1 : n;
        return n;
    }
};
// A002: Qginit keeps the value of the last initial step.
inline constexpr HeldSlots kReferenceHeld = {0, 1, -1, 2};
// With a held copy of Qginit's parameter-only value.
inline constexpr HeldSlots kHeldQginit = {0, 1, 2, 3};
// A frame whose layer field is never held (no potential form of the g-gfe
// branch) and without Qginit: nBody and uBal only.
inline constexpr HeldSlots kHeldNoField = {0, 1, -1, -1};

}  // namespace vkr::fet
