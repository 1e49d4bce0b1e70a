/* Noise sources of an instance and the noise_table data files. */
#include "vkr/noise.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "vkr/assert.h"
#include "vkr/memory.h"

namespace {

// Sets up the noise sources of a device instance, stores their white, flicker or table parameters
// and parses text files into tables. VKR_setNoiseSrcInfo has to run first, because the parameter
// setters assert the source type it stores. Tables passed as arrays and tables read from files
// meet in setNoiseTableArg, which records the array and the element range in use. Contributions
// collect in a list on the source and are zeroed, not freed, by VKR_clearNoiseSrc.
const char kNegativePower[] = "Negative noise power specified.";
const char kInvalidArray[] = "Invalid array passed to noise_table source.";
const char kOddLength[] = "Arrays passed to noise_table must have even length.";
const char kDecreasing[] = "Arrays passed to noise_table should have increasing indices.";
const char kSubsetDims[] = "Only one dimensional arrays can be subset for use in a noise_table.";
const char kSubsetBounds[] = "Subset dimensions exceed array bounds in noise_table.";

/* A data file is read in pieces of at most this many characters. */
constexpr int kLinePiece = 1023;

VKR_SimInterface *simOf(VKR_NoiseSrc *src)
{
    // A source without an instance yields a null simulator interface, so reports can still be
    // attempted for it.
    return src->inst ? src->inst->pSimInterface : nullptr;
}

void sourceError(VKR_NoiseSrc *src, const char *text)
{
    vkr::fatalError(simOf(src), src->inst, text, src->name);
}

void sourceWarning(VKR_NoiseSrc *src, const char *text)
{
    VKR_Message(simOf(src), src->inst, src->name, VKR_MSG_WARNING, text);
}

const char *nameText(const char *name)
{
    return name ? name : "";
}

/* Appends the numbers of one piece of a data file; false after a reported
 * bad token. */
bool readPiece(VKR_NoiseSrc *src, const char *file, char *piece, int lineNo, std::vector<double> &numbers)
{
    const char *p = piece;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (!*p || *p == '#')
        return true;
    // Cuts a trailing comment before splitting: "1e3 2.5 # note" appends 1000 and 2.5. The text is
    // edited in place, so the piece must be writable.
    if (char *hash = std::strchr(piece, '#'))
        *hash = '\0';
    char *save = nullptr;
    for (char *tok = strtok_r(piece, " \t\n", &save); tok; tok = strtok_r(nullptr, " \t\n", &save)) {
        double v;
        if (std::sscanf(tok, "%le", &v) != 1) {
            std::ostringstream msg;
            msg << "For noise_table '" << nameText(src->name) << "', invalid data format while reading data file '"
                << file << "' line " << lineNo << ", '" << tok << "' is not a valid number.";
            // The report is made here, where the token and line are known; the caller only has to
            // close the file and return null.
            sourceError(src, msg.str().c_str());
            return false;
        }
        numbers.push_back(v);
    }
    return true;
}

}  // namespace

// Records the table and turns declared indices into zero-based element positions. Checks do not
// stop at the first report: a null array leaves the source unchanged, while other bad arrays are
// still stored. The first and last arguments matter only when subset is true.
void setNoiseTableArg(VKR_NoiseSrc *src, VKR_Array *array, bool subset, int32_t first, int32_t last)
{
    VKR_ASSERT_MSG(src->noiseSrcType == VKR_TABLE_NOISE_SRC, "pSrc->noiseSrcType == VKR_TABLE_NOISE_SRC",
                   __func__);
    const bool hasBounds = array && array->_boundsSet && array->_pLeftBounds && array->_pRightBounds &&
                           array->_numDims > 0;
    if (!array || !hasBounds || !array->_data._pReal)
        sourceError(src, kInvalidArray);
    if (!array)
        return;
    if (array->_dataLen % 2 != 0)
        sourceError(src, kOddLength);
    // Compares declared bounds and subset ends, not the table's values: bounds [7:0] are reported,
    // and so is a subset from 5 to 2.
    if ((hasBounds && array->_pLeftBounds[0] > array->_pRightBounds[0]) || (subset && first > last))
        sourceError(src, kDecreasing);
    // The pointer is kept without a copy, so the array must outlive its use by the source.
    src->pTable = array;
    if (!subset) {
        src->firstElem = 0;
        src->lastElem = array->_dataLen - 1;
        return;
    }
    if (array->_numDims != 1)
        sourceError(src, kSubsetDims);
    // Without bounds there is nothing to measure the subset against, so the element range keeps
    // its earlier values.
    if (!hasBounds)
        return;
    const int32_t left = array->_pLeftBounds[0], right = array->_pRightBounds[0];
    // Out-of-range ends are clamped after a warning: with bounds [0:9], a subset of -2 to 12
    // becomes 0 to 9.
    if (first < left || last > right) {
        sourceWarning(src, kSubsetBounds);
        if (first < left)
            first = left;
        if (last > right)
            last = right;
    }
    // Positions count from the left bound: with bounds [1:8], a subset of 3 to 6 gives elements 2
    // to 5. The subtraction is done in 64 bits because a far negative left bound could overflow a
    // 32-bit one.
    src->firstElem = static_cast<int32_t>(static_cast<int64_t>(first) - left);
    src->lastElem = static_cast<int32_t>(static_cast<int64_t>(last) - left);
}

// Collects the numbers of the whole file first, so the array can be sized once. Returns null after
// an unreadable file, a bad token or a failed array creation; otherwise the caller owns the array.
VKR_Array *readNoiseTableFile(VKR_NoiseSrc *src, const char *file)
{
    std::FILE *f = file ? std::fopen(file, "r") : nullptr;
    if (!f) {
        std::ostringstream msg;
        msg << "For noise_table '" << nameText(src->name) << "' the data file '" << (file ? file : "")
            << "' does not exist or is not readable.";
        sourceError(src, msg.str().c_str());
        return nullptr;
    }
    std::vector<double> numbers;
    char piece[kLinePiece + 1];
    int lineNo = 0;
    while (std::fgets(piece, sizeof piece, f)) {
        ++lineNo;
        if (!readPiece(src, file, piece, lineNo, numbers)) {
            std::fclose(f);
            return nullptr;
        }
    }
    std::fclose(f);

    const int32_t count = static_cast<int32_t>(numbers.size());
    VKR_Array *array = VKR_createArray(VKR_REAL_ARRAY, src->name, simOf(src));
    if (!array)
        return nullptr;
    VKR_setArrayBounds(array, 0, count - 1);
    array->_dataLen = count;
    // Bounds are set before the data pointer is tested. If there is still no storage, the length
    // drops to 0 so it never claims elements that do not exist.
    if (array->_data._pReal && count > 0)
        std::memcpy(array->_data._pReal, numbers.data(), sizeof(double) * numbers.size());
    else if (count > 0)
        array->_dataLen = 0;
    return array;
}

extern "C" {

// Leaves power, exponent and numContribs alone; VKR_clearNoiseSrc is what zeroes those. The name
// pointer is stored as given, so its text must stay valid as long as the source uses it.
void VKR_setNoiseSrcInfo(VKR_NoiseSrc *src, int32_t type, int32_t hostValue, const char *name, VKR_DeviceInst *inst)
{
    src->word0 = 0;
    src->name = name;
    src->inst = inst;
    src->noiseSrcType = type;
    src->pTable = nullptr;
    src->staticFlickerGiven = 0;
    src->staticFlickerCoeff = 0.0;
    src->pContribs = nullptr;
    src->hostValue = hostValue;
}

void VKR_setWhiteNoisePwr(VKR_NoiseSrc *src, double power)
{
    VKR_ASSERT_MSG(src->noiseSrcType == VKR_WHITE_NOISE_SRC, "pSrc->noiseSrcType == VKR_WHITE_NOISE_SRC",
                   __func__);
    // A negative power is reported as a warning and stored as 0, so the simulation can go on.
    if (power < 0) {
        sourceWarning(src, kNegativePower);
        power = 0.0;
    }
    src->power = power;
}

void VKR_setFlickerNoiseExpr(VKR_NoiseSrc *src, double power, double exponent)
{
    VKR_ASSERT_MSG(src->noiseSrcType == VKR_FLICKER_NOISE_SRC, "pSrc->noiseSrcType == VKR_FLICKER_NOISE_SRC",
                   __func__);
    if (power < 0) {
        sourceWarning(src, kNegativePower);
        src->power = 0.0;
        return;
    }
    src->power = power;
    src->exponent = exponent;
}

void VKR_setNoiseTableArg(VKR_NoiseSrc *src, VKR_Array *array)
{
    setNoiseTableArg(src, array, false, 0, 0);
}

void VKR_setNoiseTableArgs(VKR_NoiseSrc *src, VKR_Array *array, int32_t first, int32_t last)
{
    setNoiseTableArg(src, array, true, first, last);
}

// Reads the file only while the cache slot is empty; later calls reuse the cached array whatever
// file name they pass. A failed read returns 0 and leaves the slot null, so the next call tries
// again. The source then points at the cached array, which must not be destroyed while the source
// still uses it.
int32_t VKR_setNoiseTableFile(VKR_NoiseSrc *src, VKR_Array **cache, const char *file)
{
    VKR_ASSERT_MSG(src->noiseSrcType == VKR_TABLE_NOISE_SRC, "pSrc->noiseSrcType == VKR_TABLE_NOISE_SRC",
                   __func__);
    if (!*cache) {
        *cache = readNoiseTableFile(src, file);
        if (!*cache)
            return 0;
    }
    setNoiseTableArg(src, *cache, false, 0, 0);
    return 1;
}

void VKR_destroyNoiseTableFile(VKR_Array *array)
{
    freeVKR_Array(array);
}

// Picks the source by its position in the instance's array; index must lie within that array, and
// the entry must be a flicker source.
void VKR_reportStaticFlickerCoeff(VKR_DeviceInst *inst, int32_t index, double coeff)
{
    VKR_NoiseSrc *src = static_cast<VKR_NoiseSrc *>(inst->pNoiseSrcs) + index;
    VKR_ASSERT_MSG(src->noiseSrcType == VKR_FLICKER_NOISE_SRC, "pSrc->noiseSrcType == VKR_FLICKER_NOISE_SRC",
                   __func__);
    src->staticFlickerGiven = 1;
    src->staticFlickerCoeff = coeff;
}

void VKR_addNoise(VKR_NoiseSrc *src, void *key, double power)
{
    VKR_addColoredNoise(src, key, power, nullptr);
}

void VKR_clearNoiseSrc(VKR_NoiseSrc *src)
{
    src->power = 0.0;
    src->exponent = 0.0;
    src->numContribs = 0;
    // List nodes stay in place with zero power, so a later contribution with the same key and
    // response adds to its old node instead of allocating another.
    for (s_VKR_NoiseContrib *n = src->pContribs; n; n = n->pNext)
        n->power = 0.0;
}

void VKR_reportNoiseContrib(VKR_DeviceInst *inst, int32_t value, VKR_StampHandle handle, void *ptr)
{
    VKR_opReportNoise(inst, value, handle, ptr);
}

}  // extern "C"
