// Noise sources: white, flicker and table sources, the contribution list the
// host walks, reports to the host, and noise_table data files.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/instance.h"
#include "host/sim.h"
#include "vkr/array.h"
#include "vkr/noise.h"

namespace {

// Sets up three noise sources on a simulated instance and checks their records directly after each
// call. Powers go straight into a record, contributions build a linked list on it, and tables are
// attached as arrays with a first and last element. Arrays come either from the test or from a
// data file read into a cache slot. Problems surface as warnings or errors in the simulator's
// message list, which several tests clear between cases so that each case sees only its own.
static_assert(sizeof(VKR_NoiseSrc) == 96, "noise source record");
static_assert(offsetof(VKR_NoiseSrc, name) == 8 && offsetof(VKR_NoiseSrc, inst) == 16 &&
                  offsetof(VKR_NoiseSrc, noiseSrcType) == 24 && offsetof(VKR_NoiseSrc, power) == 32 &&
                  offsetof(VKR_NoiseSrc, exponent) == 40 && offsetof(VKR_NoiseSrc, pTable) == 48 &&
                  offsetof(VKR_NoiseSrc, staticFlickerGiven) == 56 &&
                  offsetof(VKR_NoiseSrc, staticFlickerCoeff) == 64 && offsetof(VKR_NoiseSrc, pContribs) == 72 &&
                  offsetof(VKR_NoiseSrc, numContribs) == 80 && offsetof(VKR_NoiseSrc, firstElem) == 84 &&
                  offsetof(VKR_NoiseSrc, lastElem) == 88 && offsetof(VKR_NoiseSrc, hostValue) == 92,
              "noise source fields");

// Tests rely on the source order set in the constructor: index 0 is white, 1 is flicker and 2 is a
// table source. The type matters, since some setters abort on a source of another type.
struct Noise : ::testing::Test {
    host::Sim sim;
    // The instance must be created with room for three noise records, because the constructor
    // fills all three. The lambda builds that shape inside the member initializer.
    host::Instance inst{sim, nullptr, [] {
                            host::InstanceSpec s;
                            s.numNoise = 3;
                            return s;
                        }()};
    // Arrays listed here are freed by the destructor, so an array that a test destroys itself must
    // not be added.
    std::vector<VKR_Array *> arrays;
    std::string dir;

    Noise()
    {
        // mkdtemp writes the final name into its argument, so the template has to be a modifiable
        // array and not a string literal.
        char tmpl[] = "/tmp/vkr_noise_XXXXXX";
        dir = mkdtemp(tmpl);
        VKR_setNoiseSrcInfo(src(0), VKR_WHITE_NOISE_SRC, 11, "thermal", inst.raw());
        VKR_setNoiseSrcInfo(src(1), VKR_FLICKER_NOISE_SRC, 12, "flicker", inst.raw());
        VKR_setNoiseSrcInfo(src(2), VKR_TABLE_NOISE_SRC, 13, "tbl", inst.raw());
    }
    ~Noise() override
    {
        // This runs before the members are destroyed, so the arrays go while the instance and the
        // simulator still exist.
        for (VKR_Array *a : arrays)
            freeVKR_Array(a);
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }
    VKR_NoiseSrc *src(int i) { return static_cast<VKR_NoiseSrc *>(inst.raw()->pNoiseSrcs) + i; }
    std::vector<std::string> errors() const { return sim.messageTexts(2); }
    std::vector<std::string> warnings() const { return sim.messageTexts(1); }

    VKR_Array *realArray(int32_t left, int32_t right, const std::vector<double> &vals)
    {
        VKR_Array *a = VKR_createArray(VKR_REAL_ARRAY, "arr", sim.si());
        VKR_setArrayBounds(a, left, right);
        // The copy stops at the shorter of the values and the array length, so an empty list is
        // allowed when a case needs only the bounds.
        for (size_t i = 0; i < vals.size() && static_cast<int32_t>(i) < a->_dataLen; ++i)
            a->_data._pReal[i] = vals[i];
        arrays.push_back(a);
        return a;
    }
    std::string writeFile(const std::string &name, const std::string &text)
    {
        const std::string path = dir + "/" + name;
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is used. Binary mode keeps carriage returns as written.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Reads a file into a fresh cache slot; the array stays owned by the test.
    VKR_Array *readTable(const std::string &path, int32_t *ok = nullptr)
    {
        // An empty slot makes the call read the file. After a failed read the slot is still null,
        // so there is nothing to free.
        VKR_Array *cache = nullptr;
        const int32_t r = VKR_setNoiseTableFile(src(2), &cache, path.c_str());
        if (ok)
            *ok = r;
        if (cache)
            arrays.push_back(cache);
        return cache;
    }
    static std::vector<double> values(const VKR_Array *a)
    {
        return std::vector<double>(a->_data._pReal, a->_data._pReal + a->_dataLen);
    }
};

TEST_F(Noise, SourceInfoStoresAndClears)
{
    VKR_NoiseSrc *s = src(0);
    EXPECT_STREQ(s->name, "thermal");
    EXPECT_EQ(s->inst, inst.raw());
    EXPECT_EQ(s->noiseSrcType, VKR_WHITE_NOISE_SRC);
    EXPECT_EQ(s->hostValue, 11);

    // Every field gets a nonzero value first, so the checks below can tell the fields that setup
    // resets from the ones it leaves alone.
    s->word0 = 5;
    s->power = 2.0;
    s->exponent = 3.0;
    s->numContribs = 4;
    s->firstElem = 1;
    s->lastElem = 6;
    s->staticFlickerGiven = 1;
    s->staticFlickerCoeff = 9.0;
    VKR_setNoiseSrcInfo(s, VKR_WHITE_NOISE_SRC, 21, "thermal2", inst.raw());
    EXPECT_EQ(s->word0, 0u);
    EXPECT_EQ(s->staticFlickerGiven, 0);
    EXPECT_EQ(s->staticFlickerCoeff, 0.0);
    EXPECT_EQ(s->pTable, nullptr);
    EXPECT_EQ(s->pContribs, nullptr);
    EXPECT_EQ(s->hostValue, 21);
    // Left as they were.
    EXPECT_EQ(s->power, 2.0);
    EXPECT_EQ(s->exponent, 3.0);
    EXPECT_EQ(s->numContribs, 4);
    EXPECT_EQ(s->firstElem, 1);
    EXPECT_EQ(s->lastElem, 6);
}

TEST_F(Noise, WhiteAndFlickerPowers)
{
    VKR_setWhiteNoisePwr(src(0), 4e-20);
    EXPECT_EQ(src(0)->power, 4e-20);
    // A negative power is stored as 0 and not rejected.
    VKR_setWhiteNoisePwr(src(0), -1.0);
    EXPECT_EQ(src(0)->power, 0.0);

    VKR_setFlickerNoiseExpr(src(1), 1e-12, 1.1);
    EXPECT_EQ(src(1)->power, 1e-12);
    EXPECT_EQ(src(1)->exponent, 1.1);
    // The negative power becomes 0 and the exponent argument of 2.0 is ignored. This is the second
    // negative power in the test, after the white one, yet only one warning appears in total.
    VKR_setFlickerNoiseExpr(src(1), -1.0, 2.0);
    EXPECT_EQ(src(1)->power, 0.0);
    EXPECT_EQ(src(1)->exponent, 1.1);   // the earlier exponent stays
    // The warning is shown once per instance.
    EXPECT_EQ(warnings(), std::vector<std::string>{"Negative noise power specified."});
    EXPECT_FALSE(sim.exitRequested());

    // The source is found by its index in the instance, here 1, and must be a flicker source.
    // Index 0 is the white source, so the same call aborts there.
    VKR_reportStaticFlickerCoeff(inst.raw(), 1, 0.75);
    EXPECT_EQ(src(1)->staticFlickerGiven, 1);
    EXPECT_EQ(src(1)->staticFlickerCoeff, 0.75);
    EXPECT_DEATH(VKR_reportStaticFlickerCoeff(inst.raw(), 0, 1.0), "VKR_FLICKER_NOISE_SRC");
    EXPECT_DEATH(VKR_setWhiteNoisePwr(src(1), 1.0), "VKR_WHITE_NOISE_SRC");
}

TEST_F(Noise, ContributionsCollected)
{
    // Only the addresses of these two variables matter. They serve as distinct keys, and their
    // values are not used.
    int keyA = 0, keyB = 0;
    VKR_NoiseSrc *s = src(0);
    // Key A starts at 1.0, B goes in front of it, and the second A raises its node to 1.0 + 0.5 =
    // 1.5. The null key raises the count to 4, but its 8.0 lands in no node.
    VKR_addNoise(s, &keyA, 1.0);
    VKR_addNoise(s, &keyB, 2.0);
    VKR_addNoise(s, &keyA, 0.5);
    VKR_addNoise(s, nullptr, 8.0);   // counted, no node
    EXPECT_EQ(s->numContribs, 4);

    std::vector<std::pair<void *, double>> list;
    for (s_VKR_NoiseContrib *n = s->pContribs; n; n = n->pNext) {
        EXPECT_EQ(n->zero, 0u);
        EXPECT_EQ(n->pFreqResp, nullptr);
        list.emplace_back(n->key, n->power);
    }
    // New keys go at the head; a known key adds up.
    EXPECT_EQ(list, (std::vector<std::pair<void *, double>>{{&keyB, 2.0}, {&keyA, 1.5}}));

    s->power = 3.0;
    s->exponent = 1.0;
    // Remembering the head lets the later checks prove that clearing zeroes the powers but keeps
    // the nodes, so a known key needs no new node in the next round.
    s_VKR_NoiseContrib *head = s->pContribs;
    VKR_clearNoiseSrc(s);
    EXPECT_EQ(s->power, 0.0);
    EXPECT_EQ(s->exponent, 0.0);
    EXPECT_EQ(s->numContribs, 0);
    EXPECT_EQ(s->pContribs, head);   // the nodes stay
    for (s_VKR_NoiseContrib *n = s->pContribs; n; n = n->pNext)
        EXPECT_EQ(n->power, 0.0);
    VKR_addNoise(s, &keyA, 0.25);
    EXPECT_EQ(s->pContribs, head);   // reused, not a new node
    // B is still at the head, so A is the second node. It holds 0.25 and not 1.75, because
    // clearing removed its old sum.
    EXPECT_EQ(head->pNext->power, 0.25);
}

struct NoiseReport {
    int32_t value;
    VKR_StampHandle handle;
    VKR_DeviceInst *inst;
    void *ptr;
};
// The host slot takes a plain function pointer, which can carry no state, so the reports go to a
// global. It outlives a single test and must be cleared before use.
std::vector<NoiseReport> g_reports;
// The cast to a generic pointer removes type checking, so these parameters must stay in step with
// the call that the library makes.
void captureReport(int32_t value, VKR_StampHandle handle, VKR_DeviceInst *inst, void *ptr)
{
    g_reports.push_back({value, handle, inst, ptr});
}

TEST_F(Noise, ReportsReachTheHostWhenItListens)
{
    g_reports.clear();
    int handle = 0, extra = 0;
    // The host slot is still null here; the call must check for that and return quietly.
    VKR_reportNoiseContrib(inst.raw(), 3, &handle, &extra);   // no pReportNoise: nothing
    EXPECT_TRUE(g_reports.empty());
    sim.raw().pReportNoise = reinterpret_cast<VKR_HostFn>(&captureReport);
    VKR_reportNoiseContrib(inst.raw(), 3, &handle, &extra);
    sim.raw().pReportNoise = nullptr;
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].value, 3);
    EXPECT_EQ(g_reports[0].handle, &handle);
    EXPECT_EQ(g_reports[0].inst, inst.raw());
    EXPECT_EQ(g_reports[0].ptr, &extra);
}

TEST_F(Noise, TableArraysAndSubsets)
{
    // Eight values make four pairs, and attaching the whole array selects elements 0 to 7.
    VKR_Array *a = realArray(0, 7, {1, 10, 10, 20, 100, 5, 1000, 1});
    VKR_setNoiseTableArg(src(2), a);
    EXPECT_EQ(src(2)->pTable, a);
    EXPECT_EQ(src(2)->firstElem, 0);
    EXPECT_EQ(src(2)->lastElem, 7);
    VKR_setNoiseTableArgs(src(2), a, 2, 5);
    EXPECT_EQ(src(2)->firstElem, 2);
    EXPECT_EQ(src(2)->lastElem, 5);
    EXPECT_TRUE(sim.messages.empty());

    // Limits outside the array are clamped, -1 to 0 and 10 to 7, with a warning and not an error.
    // The same call again adds no second warning.
    VKR_setNoiseTableArgs(src(2), a, -1, 10);
    VKR_setNoiseTableArgs(src(2), a, -1, 10);
    EXPECT_EQ(src(2)->firstElem, 0);
    EXPECT_EQ(src(2)->lastElem, 7);
    EXPECT_EQ(warnings(), std::vector<std::string>{"Subset dimensions exceed array bounds in noise_table."});
    EXPECT_TRUE(errors().empty());

    // Element numbers are relative to the left bound.
    VKR_Array *b = realArray(10, 13, {1, 2, 3, 4});
    // The left bound 10 is subtracted from both limits: 11 - 10 = 1 and 12 - 10 = 2.
    VKR_setNoiseTableArgs(src(2), b, 11, 12);
    EXPECT_EQ(src(2)->firstElem, 1);
    EXPECT_EQ(src(2)->lastElem, 2);
}

TEST_F(Noise, TableArrayErrors)
{
    // When subset is false the whole array is attached, and first and last are not used.
    struct Case {
        VKR_Array *array;
        bool subset;
        int32_t first, last;
        std::vector<std::string> errors;
    };
    VKR_Array *unbounded = VKR_createArray(VKR_REAL_ARRAY, "u", sim.si());
    arrays.push_back(unbounded);
    VKR_Array *twoD = VKR_createArray(VKR_REAL_ARRAY, "m", sim.si());
    arrays.push_back(twoD);
    VKR_setArrayBoundLists(twoD, 2, 0, 1, 0, 1);
    // Bounds 0 to 2 give three elements, an odd length. In the third case the array itself is
    // fine, but the requested subset runs from 3 down to 1.
    const Case cases[] = {
        {realArray(0, 2, {}), false, 0, 0, {"Arrays passed to noise_table must have even length."}},
        {realArray(3, 0, {}), false, 0, 0, {"Arrays passed to noise_table should have increasing indices."}},
        {realArray(0, 3, {}), true, 3, 1, {"Arrays passed to noise_table should have increasing indices."}},
        {twoD, true, 0, 1, {"Only one dimensional arrays can be subset for use in a noise_table."}},
        {unbounded, false, 0, 0, {"Invalid array passed to noise_table source."}},
    };
    for (const Case &c : cases) {
        sim.messages.clear();
        sim.controls.clear();
        if (c.subset)
            VKR_setNoiseTableArgs(src(2), c.array, c.first, c.last);
        else
            VKR_setNoiseTableArg(src(2), c.array);
        // Comparing the whole list also proves that a bad array yields exactly one error.
        EXPECT_EQ(errors(), c.errors);
        EXPECT_EQ(sim.controls.size(), c.errors.size());   // each error asks for "exit"
        EXPECT_EQ(src(2)->pTable, c.array);                 // attached all the same
    }
}

TEST_F(Noise, TableFileWithCommentsAndFormats)
{
    // A "#" ends the line's data even without a space before it, so "1 2#3" gives 1 and 2. A token
    // needs only to begin with a number: "1.5e3x" reads as 1500. A line may hold more than two
    // values, and the values keep the file's order without sorting, twelve in all.
    const std::string path = writeFile("psd.txt",
                                       "# frequency  value\n"
                                       "\n"
                                       "   \t  \n"
                                       "  # indented comment\n"
                                       "1e3 2.0 # 5 6\n"
                                       "1 2#3\n"
                                       "10\t4.5\n"
                                       "1.5e3x 7\n"
                                       "100 200 300 400");   // no final newline
    int32_t ok = 0;
    VKR_Array *a = readTable(path, &ok);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ok, 1);
    EXPECT_TRUE(sim.messages.empty());
    EXPECT_EQ(values(a), (std::vector<double>{1e3, 2.0, 1, 2, 10, 4.5, 1500, 7, 100, 200, 300, 400}));
    EXPECT_EQ(a->_arrayType, VKR_REAL_ARRAY);
    EXPECT_STREQ(a->_pName, "tbl");
    ASSERT_EQ(a->_numDims, 1);
    EXPECT_EQ(a->_pLeftBounds[0], 0);
    EXPECT_EQ(a->_pRightBounds[0], 11);
    EXPECT_EQ(src(2)->pTable, a);
    EXPECT_EQ(src(2)->firstElem, 0);
    EXPECT_EQ(src(2)->lastElem, 11);
}

TEST_F(Noise, TableFileIsReadOncePerCacheSlot)
{
    const std::string path = writeFile("once.txt", "1 2\n3 4\n");
    VKR_Array *cache = nullptr;
    ASSERT_EQ(VKR_setNoiseTableFile(src(2), &cache, path.c_str()), 1);
    ASSERT_NE(cache, nullptr);
    VKR_Array *first = cache;
    // With the file gone, the second call can only succeed by using the filled slot.
    std::remove(path.c_str());
    EXPECT_EQ(VKR_setNoiseTableFile(src(2), &cache, path.c_str()), 1);
    EXPECT_EQ(cache, first);
    EXPECT_TRUE(sim.messages.empty());
    // This array was never added to the fixture's list, so the test releases it here, once.
    VKR_destroyNoiseTableFile(cache);
}

TEST_F(Noise, TableFileEmptyOrOdd)
{
    // A file without numbers still gives an array, with bounds 0 to -1. The right bound is below
    // the left, which is why the error speaks of increasing indices.
    VKR_Array *empty = readTable(writeFile("empty.txt", "# nothing\n\n  \n"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->_dataLen, 0);
    EXPECT_EQ(empty->_pLeftBounds[0], 0);
    EXPECT_EQ(empty->_pRightBounds[0], -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"Arrays passed to noise_table should have increasing indices."});

    sim.messages.clear();
    // Three values break the pairing rule, yet the array is still created and stored in the slot.
    VKR_Array *odd = readTable(writeFile("odd.txt", "1 2 3\n"));
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"Arrays passed to noise_table must have even length."});
}

TEST_F(Noise, TableFileBadLines)
{
    struct Case {
        std::string name, text, token;
        int line;
    };
    const Case cases[] = {
        {"word.txt", "1 2\n3 abc\n", "abc", 2},
        {"cr.txt", "1 2 \r\n3 4\n", "\r", 1},   // a lone carriage return is a token
        {"comma.txt", "1,5 2\n# ok\n,3 4\n", ",3", 3},
        // A line longer than 1023 characters counts as several lines.
        {"long.txt", std::string(1100, ' ') + "1 2\nx 4\n", "x", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim.messages.clear();
        sim.controls.clear();
        const std::string path = writeFile(c.name, c.text);
        // Starting at -1 separates a returned 0 from a result that was never stored.
        int32_t ok = -1;
        EXPECT_EQ(readTable(path, &ok), nullptr);
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(errors(), std::vector<std::string>{"For noise_table 'tbl', invalid data format while reading data file '" +
                                                     path + "' line " + std::to_string(c.line) + ", '" + c.token +
                                                     "' is not a valid number."});
        EXPECT_TRUE(sim.exitRequested());
    }

    sim.messages.clear();
    // The directory is new for each test, so this name cannot exist in it.
    const std::string missing = dir + "/nope.txt";
    int32_t ok = -1;
    EXPECT_EQ(readTable(missing, &ok), nullptr);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(errors(), std::vector<std::string>{"For noise_table 'tbl' the data file '" + missing +
                                                 "' does not exist or is not readable."});
}

// The first piece holds 1020 + 3 = 1023 characters and yields 123. The next begins with "45 6", so
// one number in the file becomes two values.
TEST_F(Noise, LongLinesAreReadInPieces)
{
    // 1020 spaces and "123": the first piece ends inside the number "12345".
    VKR_Array *a = readTable(writeFile("split.txt", std::string(1020, ' ') + "12345 6\n"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(values(a), (std::vector<double>{123, 45, 6}));
}

}  // namespace
