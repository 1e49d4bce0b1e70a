// Concatenation and replication values.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "host/instance.h"
#include "host/sim.h"
#include "vkr/concat.h"
#include "vkr/memory.h"

namespace {

// sim is declared before inst because members are built in declaration order and inst takes sim in
// its initializer. gtest makes a new fixture for each TEST_F, so recorded messages do not carry
// over between tests.
class Concat : public ::testing::Test {
protected:
    host::Sim sim;
    host::Instance inst{sim, nullptr, host::InstanceSpec{}};
    VKR_DeviceInst *I() { return inst.raw(); }

    // Copies arrayLen elements out; the value keeps its buffer, which the test still has to free.
    static std::vector<double> reals(const VKR_Data &d)
    {
        return std::vector<double>(d.data.pReal, d.data.pReal + d.arrayLen);
    }
    static std::vector<int32_t> ints(const VKR_Data &d)
    {
        return std::vector<int32_t>(d.data.pInt, d.data.pInt + d.arrayLen);
    }
    // Borrows the vector's storage: v must outlive the item and not grow meanwhile, and the item
    // must not go to VKR_free.
    static VKR_Data intItem(std::vector<int32_t> &v)
    {
        VKR_Data d{};
        d.dataType = VKR_INT_DATA;
        d.arrayLen = static_cast<int32_t>(v.size());
        d.data.pInt = v.data();
        return d;
    }
    void expectOneError(const char *text)
    {
        EXPECT_EQ(sim.messageTexts(2), (std::vector<std::string>{text}));
        EXPECT_TRUE(sim.exitRequested());
        // Guards back() against an empty vector; a failure leaves this helper, not the calling
        // test.
        ASSERT_FALSE(sim.messages.empty());
        EXPECT_EQ(sim.messages.back().inst, I());
        // Dropping both records lets a second call in the same test judge just what happened after
        // the first.
        sim.messages.clear();
        sim.controls.clear();
    }
};

TEST_F(Concat, ScalarsAndReplicationOrder)
{
    VKR_Data a = VKR_Real(I(), 1.0);
    VKR_Data b = VKR_Real(I(), 2.0);
    VKR_Data c = VKR_Real(I(), 3.0);
    EXPECT_EQ(a.dataType, VKR_REAL_DATA);
    EXPECT_EQ(a.arrayLen, 1);
    VKR_Data ab = VKR_RealReplicate(I(), 1, 2, a, b);
    // (2 + 1) elements times 2 gives 6. The whole list repeats, so the result is 1 2 3 1 2 3 and
    // not 1 2 1 2 3 3.
    VKR_Data r = VKR_RealReplicate(I(), 2, 2, ab, c);
    EXPECT_EQ(r.dataType, VKR_REAL_DATA);
    EXPECT_EQ(reals(r), (std::vector<double>{1, 2, 3, 1, 2, 3}));

    VKR_Data i = VKR_Int(I(), -4);
    EXPECT_EQ(i.dataType, VKR_INT_DATA);
    VKR_Data ii = VKR_IntReplicate(I(), 3, 1, i);
    EXPECT_EQ(ints(ii), (std::vector<int32_t>{-4, -4, -4}));
    for (VKR_Data *d : {&a, &b, &c, &ab, &r, &i, &ii})
        VKR_free(d->data.ptr);
    EXPECT_TRUE(sim.messages.empty());
}

TEST_F(Concat, CopiesIntoANewBufferAndLeavesItemsAlone)
{
    std::vector<int32_t> v{5, 6, 7};
    VKR_Data item = intItem(v);
    VKR_Data r = VKR_IntReplicate(I(), 1, 1, item);
    EXPECT_EQ(ints(r), v);
    // Were the buffer shared, freeing r would hand the vector's own storage to VKR_free.
    EXPECT_NE(r.data.pInt, v.data());
    EXPECT_EQ(v, (std::vector<int32_t>{5, 6, 7}));
    VKR_free(r.data.ptr);

    VKR_Data zero = VKR_IntReplicate(I(), 0, 1, item);
    EXPECT_EQ(zero.arrayLen, 0);
    EXPECT_EQ(zero.data.ptr, nullptr);
    // With no items to take a type from, the tag has to follow from the function called.
    VKR_Data none = VKR_RealReplicate(I(), 3, 0);
    EXPECT_EQ(none.dataType, VKR_REAL_DATA);
    EXPECT_EQ(none.arrayLen, 0);
    EXPECT_EQ(none.data.ptr, nullptr);
    std::vector<int32_t> empty;
    // An empty item adds nothing: 2 * (0 + 3) = 6 elements.
    VKR_Data e = VKR_IntReplicate(I(), 2, 2, intItem(empty), item);
    EXPECT_EQ(ints(e), (std::vector<int32_t>{5, 6, 7, 5, 6, 7}));
    VKR_free(e.data.ptr);
}

TEST_F(Concat, NegativeCountsAreReportedAndGiveAnEmptyValue)
{
    std::vector<int32_t> v{1, 2};
    VKR_Data item = intItem(v);
    VKR_Data r = VKR_IntReplicate(I(), -1, 1, item);
    expectOneError("Attempt to use a negative-valued replication constant.");
    EXPECT_EQ(r.arrayLen, 0);
    EXPECT_EQ(r.data.ptr, nullptr);

    VKR_Data bad = item;
    // A negative item length is reported like a negative count; here the lengths sum to 2 - 3 =
    // -1.
    bad.arrayLen = -3;
    r = VKR_IntReplicate(I(), 2, 2, item, bad);
    expectOneError("Attempt to use a negative-valued replication constant.");
    EXPECT_EQ(r.arrayLen, 0);
    EXPECT_EQ(r.data.ptr, nullptr);
}

TEST_F(Concat, SizesBeyondInt32AreRejectedBeforeAnyWrite)
{
    // Two items whose lengths sum past INT32_MAX, and a product past it:
    // nothing may be allocated at a wrapped size and written past.
    std::vector<int32_t> v{1};
    VKR_Data big = intItem(v);
    big.arrayLen = INT32_MAX;   // only its length is read before the check
    // 2 * 2147483647 = 4294967294 would read as -2 in 32 bits, so this message instead of the
    // negative-count one shows that the sum did not wrap.
    VKR_Data r = VKR_IntReplicate(I(), 1, 2, big, big);
    expectOneError("Out of memory.");
    EXPECT_EQ(r.arrayLen, 0);
    EXPECT_EQ(r.data.ptr, nullptr);

    std::vector<int32_t> w(65536, 1);
    // A product wrapped to 32 bits would be 0 and pass for a valid empty value; the message tells
    // the two apart.
    r = VKR_IntReplicate(I(), 65536, 1, intItem(w));   // 2^32 elements
    expectOneError("Out of memory.");
    EXPECT_EQ(r.arrayLen, 0);
    EXPECT_EQ(r.data.ptr, nullptr);
}

TEST_F(Concat, BitwiseFormsWarnOncePerInstance)
{
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(VKR_BitwiseConcatenate(I(), 1, 2), 0);
        EXPECT_EQ(VKR_BitwiseReplicate(I(), 3, 1, 2), 0);
    }
    EXPECT_EQ(sim.messageTexts(1),
              (std::vector<std::string>{"Bitwise concatenation within the analog domain is not currently supported.",
                                        "Bitwise replication within the analog domain is not currently supported."}));
    // A second instance in the same simulator warns again, raising the count from 2 to 3, so the
    // "already warned" state belongs to the instance.
    host::Instance other(sim, nullptr, host::InstanceSpec{});
    VKR_BitwiseConcatenate(other.raw());
    EXPECT_EQ(sim.messageTexts(1).size(), 3u);
}

TEST_F(Concat, WrongItemTypeIsACallerError)
{
    VKR_Data i = VKR_Int(I(), 1);
    // The call aborts in a child process, so i is still intact here and has to be freed below.
    EXPECT_DEATH(VKR_RealReplicate(I(), 1, 1, i), "e.dataType == VKR_REAL_DATA");
    VKR_Data r = VKR_Real(I(), 1.0);
    EXPECT_DEATH(VKR_IntReplicate(I(), 1, 1, r), "e.dataType == VKR_INT_DATA");
    VKR_free(i.data.ptr);
    VKR_free(r.data.ptr);
}

} // namespace
