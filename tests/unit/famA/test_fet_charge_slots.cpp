// The charge-port frame's 117-slot `_RV` map, derived from the family's
// ordered key list and its membership set, against every named slot of the
// frame's description; the reference map and the 112-slot map unchanged.
#include <gtest/gtest.h>

#include <array>
#include <bit>

#include "../../../modules/ferroelectric_transistor/fet_core.h"

namespace {

using namespace vkr::fet;

constexpr RvSlots kMap = slotsOf(kWithInitialPolarisation);

// Each named quantity at its slot; 0, 1, 6, 20, 36, 51, 66 and 67 hold none
// (the layer-gain, tunnelling and layer-field slots of the switching frames
// and the reference's spare slots).
constexpr std::array<std::pair<int RvSlots::*, int>, 109> kNamed{{
    {&RvSlots::covD, 2},      {&RvSlots::covS, 3},     {&RvSlots::feE, 4},      {&RvSlots::igD, 5},
    {&RvSlots::igS, 7},       {&RvSlots::fermiS, 8},   {&RvSlots::fermiD, 9},   {&RvSlots::fermiX, 10},
    {&RvSlots::vgsF, 11},     {&RvSlots::vgdF, 12},    {&RvSlots::expFD, 13},   {&RvSlots::argFD, 14},
    {&RvSlots::expFS, 15},    {&RvSlots::argFS, 16},   {&RvSlots::fSat, 17},    {&RvSlots::fSatQ, 18},
    {&RvSlots::ids, 19},      {&RvSlots::idtArg, 21},  {&RvSlots::leff, 22},    {&RvSlots::qb, 23},
    {&RvSlots::pInit, 24},    {&RvSlots::pInit3, 25},  {&RvSlots::pInit4, 26},  {&RvSlots::qd, 27},
    {&RvSlots::qdi, 28},      {&RvSlots::qfD, 29},     {&RvSlots::qovD, 30},    {&RvSlots::pol, 31},
    {&RvSlots::pol3, 32},     {&RvSlots::pol4, 33},    {&RvSlots::qg, 34},      {&RvSlots::qgi, 35},
    {&RvSlots::Qginit, 37},   {&RvSlots::qinvD, 38},   {&RvSlots::qinvS, 39},   {&RvSlots::qchD, 40},
    {&RvSlots::qinvX, 41},    {&RvSlots::qchS, 42},    {&RvSlots::Qgnet, 43},   {&RvSlots::qScale, 44},
    {&RvSlots::qs, 45},       {&RvSlots::qsi, 46},     {&RvSlots::qfS, 47},     {&RvSlots::qovS, 48},
    {&RvSlots::rd, 49},       {&RvSlots::rs, 50},      {&RvSlots::vFeInit, 52}, {&RvSlots::vbs, 53},
    {&RvSlots::vbsEff, 54},   {&RvSlots::vbsi, 55},    {&RvSlots::dvDibl, 56},  {&RvSlots::satPow, 57},
    {&RvSlots::satRoot, 58},  {&RvSlots::satRatio, 59}, {&RvSlots::vds, 60},    {&RvSlots::vdsat, 61},
    {&RvSlots::vdsatQ, 62},   {&RvSlots::vdsatV, 63},  {&RvSlots::vdsi, 64},    {&RvSlots::vFe, 65},
    {&RvSlots::vgdi, 68},     {&RvSlots::vgs, 69},     {&RvSlots::vgsEff, 70},  {&RvSlots::vgsm, 71},
    {&RvSlots::vgsi, 72},     {&RvSlots::vQ, 73},      {&RvSlots::vQn, 74},     {&RvSlots::vthB, 75},
    {&RvSlots::vthI, 76},     {&RvSlots::vthFS, 77},   {&RvSlots::vthFD, 78},   {&RvSlots::vthS, 79},
    {&RvSlots::vthD, 80},     {&RvSlots::vthX, 81},    {&RvSlots::nBody, 82},   {&RvSlots::feA, 83},
    {&RvSlots::feB, 84},      {&RvSlots::feC, 85},     {&RvSlots::feD, 86},     {&RvSlots::vtDibl, 87},
    {&RvSlots::vtSub, 88},    {&RvSlots::dqinv, 89},   {&RvSlots::partDen, 90}, {&RvSlots::qCorr, 91},
    {&RvSlots::mode, 92},     {&RvSlots::expS, 93},    {&RvSlots::expD, 94},    {&RvSlots::expX, 95},
    {&RvSlots::argS, 96},     {&RvSlots::argD, 97},    {&RvSlots::argX, 98},    {&RvSlots::uBal, 99},
    {&RvSlots::balW, 100},    {&RvSlots::balW2, 101},  {&RvSlots::mass, 102},   {&RvSlots::ideality, 103},
    {&RvSlots::nVt, 104},     {&RvSlots::vt, 105},     {&RvSlots::phiS, 106},   {&RvSlots::qpD, 107},
    {&RvSlots::qbD, 108},     {&RvSlots::qddD, 109},   {&RvSlots::qddSum, 110}, {&RvSlots::qpS, 111},
    {&RvSlots::qbS, 112},     {&RvSlots::qddS, 113},   {&RvSlots::vBalLim, 114}, {&RvSlots::vInj, 115},
    {&RvSlots::eta, 116},
}};

TEST(FetChargeSlots, EveryNamedSlotOfTheFrame) {
    EXPECT_EQ(kWithInitialPolarisation.count(), 117);
    std::array<int, 117> used{};
    for (auto [field, slot] : kNamed) {
        EXPECT_EQ(kMap.*field, slot);
        ++used[slot];
    }
    // The switching frames' quantities sit at the slots that nothing writes.
    EXPECT_EQ(kMap.feGain, 0);
    EXPECT_EQ(kMap.feField, 6);
    EXPECT_EQ(kMap.iTun, 20);
    for (int s : {0, 6, 20}) ++used[s];
    for (int s = 0; s < 117; ++s) EXPECT_EQ(used[s], (s == 1 || s == 36 || s == 51 || s == 66 || s == 67) ? 0 : 1) << s;
}

TEST(FetChargeSlots, TheOtherMapsKeepTheirSlots) {
    const auto a = std::bit_cast<std::array<int, kNamedQuantities>>(slotsOf(kAllReferenceSlots));
    const auto r = std::bit_cast<std::array<int, kNamedQuantities>>(kReferenceSlots);
    EXPECT_EQ(a, r);
    EXPECT_EQ(kReferenceSlots.pInit, -1);
    EXPECT_EQ(kReferenceSlots.vFeInit, -1);
    EXPECT_EQ(kSlotsWithoutQginit.pInit4, -1);
    EXPECT_EQ(kSlotsWithoutQginit.eta, 111);
    // The ordered list: the reference slots in order, the further keys after
    // qb (23) and the spare slot 48.
    EXPECT_EQ(kKeyOrder[23], 23);
    EXPECT_EQ(kKeyOrder[24], kPInitKey);
    EXPECT_EQ(kKeyOrder[26], kPInit4Key);
    EXPECT_EQ(kKeyOrder[51], 48);
    EXPECT_EQ(kKeyOrder[52], kVfeInitKey);
    EXPECT_EQ(kKeyOrder[116], 112);
}

}  // namespace
