// File functions against in-memory host files: open, close, flush, write,
// the scan forms (single items, base 2, line reading), end-of-file and error
// tests, missing host slots, and the string forms of formatted output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/files.h"
#include "host/instance.h"
#include "host/sim.h"
#include "vkr/filedesc.h"
#include "vkr/fileio.h"
#include "vkr/memory.h"

namespace {

struct FileIO : ::testing::Test {
    host::Sim sim;
    VKR_ModuleDesc md{};
    std::unique_ptr<host::Instance> inst;
    std::unique_ptr<host::MemFiles> files;

    FileIO()
    {
        md.numFileDescs = 2;
        host::InstanceSpec shape;
        shape.numFiles = 2;
        inst = std::make_unique<host::Instance>(sim, &md, shape);
        VKR_initFileDescs(I());
        files = std::make_unique<host::MemFiles>(sim);
    }
    ~FileIO() override { files.reset(); }
    VKR_DeviceInst *I() { return inst->raw(); }
    size_t calls(const char *slot) const { return sim.log.count(slot); }
    VKR_FileDesc *record(int i) { return static_cast<VKR_FileDesc *>(I()->pFileDescs[i]); }

    std::string line(int32_t fd, int32_t *n = nullptr)
    {
        char *text = nullptr;
        const int32_t got = VKR_fgets(I(), &text, fd);
        if (n)
            *n = got;
        std::string s = text ? text : "<null>";
        VKR_free(text);
        return s;
    }
};

TEST_F(FileIO, OpenWriteCloseThroughTheHost)
{
    const int32_t fd = VKR_FileOpen(I(), "out.txt", "w", 7);
    ASSERT_GT(fd, 0);
    EXPECT_EQ(files->lastOpenFlag, 7);
    const host::Call &open = sim.log.calls().back();
    EXPECT_EQ(open.text, "out.txt");
    EXPECT_EQ(open.ints, (std::vector<int64_t>{7, 0, 0}));   // flag, then the two zeroed cells
    EXPECT_EQ(record(0)->handle, fd);                         // the host fills the record
    EXPECT_STREQ(record(0)->mode, "w");

    VKR_WriteFile(fd, I(), "v=%d %s\n", 42, "ok");
    VKR_WriteFile(fd, I(), "%.3f", 1.0 / 3);
    EXPECT_EQ(VKR_FileFlush(I(), fd), 0);
    EXPECT_EQ(files->files["out.txt"], "v=42 ok\n0.333");
    EXPECT_EQ(VKR_FileClose(I(), fd), 0);
    EXPECT_EQ(files->numOpen(), 0);
    EXPECT_EQ(record(0)->handle, 0);

    // A file that cannot be read opens as 0; a null name never reaches the host.
    EXPECT_EQ(VKR_FileOpen(I(), "missing.txt", "r", 0), 0);
    const size_t opens = calls("pFileOpen");
    EXPECT_EQ(VKR_FileOpen(I(), nullptr, "r", 0), 0);
    EXPECT_EQ(calls("pFileOpen"), opens);
}

TEST_F(FileIO, DescriptorZeroNeverReachesTheHost)
{
    sim.log.clear();
    EXPECT_EQ(VKR_FileClose(I(), 0), 0);
    EXPECT_EQ(VKR_FileFlush(I(), 0), 0);
    VKR_WriteFile(0, I(), "lost");
    EXPECT_EQ(VKR_feof(I(), 0), 0);
    EXPECT_EQ(VKR_ferror(I(), nullptr, 0), 0);
    EXPECT_EQ(sim.log.size(), 0u);
}

TEST_F(FileIO, MissingHostSlots)
{
    files.reset();   // no file slots at all
    EXPECT_EQ(VKR_FileOpen(I(), "x", "r", 0), 0);
    EXPECT_EQ(VKR_FileClose(I(), 5), 5);
    EXPECT_EQ(VKR_FileFlush(I(), 6), 6);
    VKR_WriteFile(5, I(), "nothing");
    EXPECT_EQ(VKR_feof(I(), 5), 0);
    EXPECT_EQ(VKR_ferror(I(), nullptr, 5), 0);
    int32_t err = 0, v = -1;
    EXPECT_EQ(VKR_scanSingle(5, I(), "%d", &v, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(line(5), "");
}

TEST_F(FileIO, ScanSingleItemsAndTheErrorFlag)
{
    files->files["in.txt"] = "12 3.5 word\nzz 7";
    const int32_t fd = VKR_FileOpen(I(), "in.txt", "r", 0);
    int32_t err = 0, i = 0;
    double r = 0;
    char word[32] = {};
    EXPECT_EQ(VKR_scanSingle(fd, I(), "%d", &i, &err), 1);
    EXPECT_EQ(VKR_scanSingle(fd, I(), "%lf", &r, &err), 1);
    EXPECT_EQ(VKR_scanSingle(fd, I(), "%31s", word, &err), 1);
    EXPECT_EQ(i, 12);
    EXPECT_EQ(r, 3.5);
    EXPECT_STREQ(word, "word");
    EXPECT_EQ(err, 0);

    // "zz" is no integer: the flag is set and the next item of the same
    // statement reads nothing and does not call the host.
    EXPECT_EQ(VKR_scanSingle(fd, I(), "%d", &i, &err), 0);
    EXPECT_EQ(err, 1);
    const size_t scans = calls("pFileScan");
    EXPECT_EQ(VKR_scanSingle(fd, I(), "%d", &i, &err), 0);
    EXPECT_EQ(calls("pFileScan"), scans);
    EXPECT_EQ(i, 12);

    // A failed read without a destination leaves the flag alone.
    err = 0;
    EXPECT_EQ(VKR_scanSingle(fd, I(), "%d", nullptr, &err), 0);
    EXPECT_EQ(err, 0);
}

TEST_F(FileIO, ScanBinaryNumbers)
{
    files->files["bits.txt"] = "-101 1111 102 10";
    const int32_t fd = VKR_FileOpen(I(), "bits.txt", "r", 0);
    int32_t err = 0, v = 99;
    EXPECT_EQ(VKR_scanSingleBinary(fd, I(), "%b", &v, &err), 1);
    EXPECT_EQ(v, -5);
    EXPECT_EQ(VKR_scanSingleBinary(fd, I(), "%b", &v, &err), 1);
    EXPECT_EQ(v, 15);
    EXPECT_EQ(sim.log.calls().back().text, "%as");   // the host reads one token
    EXPECT_EQ(VKR_scanSingleBinary(fd, I(), "%b", &v, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(v, 15);   // unchanged
    EXPECT_EQ(VKR_scanSingleBinary(fd, I(), "%b", &v, &err), 0);   // flag set: no read
    err = 0;
    EXPECT_EQ(VKR_scanSingleBinary(fd, I(), "%b", &v, &err), 1);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(VKR_scanSingleBinary(fd, I(), "%b", &v, &err), -1);   // end of file
    EXPECT_EQ(err, 1);

    // Digits beyond 32 bits are lost; a lone '-' reads 0.
    files->files["wide.txt"] = "1" + std::string(32, '0') + "1 -";
    const int32_t fd2 = VKR_FileOpen(I(), "wide.txt", "r", 0);
    err = 0;
    EXPECT_EQ(VKR_scanSingleBinary(fd2, I(), "", &v, &err), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(VKR_scanSingleBinary(fd2, I(), "", &v, &err), 1);
    EXPECT_EQ(v, 0);
}

TEST_F(FileIO, LinesEndOfFileAndError)
{
    files->files["lines.txt"] = "abc\n\nlast";
    const int32_t fd = VKR_FileOpen(I(), "lines.txt", "r", 0);
    int32_t n = -1;
    EXPECT_EQ(line(fd, &n), "abc");
    EXPECT_EQ(n, 3);
    EXPECT_EQ(line(fd, &n), "");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(VKR_feof(I(), fd), 0);
    EXPECT_EQ(line(fd, &n), "last");
    EXPECT_EQ(n, 4);
    EXPECT_EQ(VKR_feof(I(), fd), 1);
    EXPECT_EQ(line(fd, &n), "");   // at end of file: an empty text
    EXPECT_EQ(n, 0);

    files->errorResult = 3;
    char *errText = nullptr;
    EXPECT_EQ(VKR_ferror(I(), &errText, fd), 3);
    EXPECT_EQ(errText, nullptr);
}

TEST_F(FileIO, LongLinesComeInPieces)
{
    files->files["long.txt"] = std::string(25000, 'q') + "\nnext\n";
    const int32_t fd = VKR_FileOpen(I(), "long.txt", "r", 0);
    int32_t n = 0;
    EXPECT_EQ(line(fd, &n), std::string(19999, 'q'));
    EXPECT_EQ(n, 19999);
    EXPECT_EQ(line(fd, &n), std::string(25000 - 19999, 'q'));
    EXPECT_EQ(line(fd), "next");
}

// A time point evaluated again reads the same input: the read position of
// the last accepted point is kept in the instance's file record.
TEST_F(FileIO, ReEvaluatedPointReadsTheSameInput)
{
    files->files["stim.txt"] = "1\n2\n3\n";
    const int32_t in = VKR_FileOpen(I(), "stim.txt", "r", 0);
    const int32_t out = VKR_FileOpen(I(), "log.txt", "w", 0);
    EXPECT_EQ(record(0)->handle, in);
    EXPECT_EQ(record(1)->handle, out);
    EXPECT_EQ(line(in), "1");
    VKR_acceptFileDescs(I());
    EXPECT_EQ(line(in), "2");
    VKR_positionFileDescs(I());
    EXPECT_EQ(line(in), "2");
    EXPECT_EQ(calls("pFileSeek"), 1u);   // the written file is never sought
}

TEST_F(FileIO, StringForms)
{
    char *var = nullptr;
    VKR_WriteString(&var, I(), "%s-%03d", "id", 7);
    ASSERT_NE(var, nullptr);
    EXPECT_STREQ(var, "id-007");
    VKR_WriteString(&var, I(), "%s", std::string(30000, 'w').c_str());
    EXPECT_EQ(std::string(var), std::string(19999, 'w'));
    VKR_free(var);

    char *text = VKR_ssscanf(I(), "%g|%x", 2.5, 255);
    EXPECT_STREQ(text, "2.5|ff");
    VKR_free(text);

    int a = 0;
    double b = 0;
    EXPECT_EQ(VKR_sscanf("17 0.25", I(), "%d %lf", &a, &b), 2);
    EXPECT_EQ(a, 17);
    EXPECT_EQ(b, 0.25);
    EXPECT_EQ(VKR_sscanf(nullptr, I(), "%d", &a), 0);
    EXPECT_DEATH(VKR_WriteString(&var, nullptr, "x"), "pInst != 0");
}

}  // namespace
