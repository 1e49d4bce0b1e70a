// Path queries, joining and splitting, directory creation and the dynamic
// loader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "vkr/path.h"

namespace {

// Checks the path functions and the dynamic loader wrapper against real files and against tables
// of worked cases. The constructor makes a new directory under /tmp for a test and the destructor
// removes it with its contents, while at() turns a name into a path below it. The string tests
// compare return codes and output buffers, with 'Z' bytes planted to show an output left unwritten
// or written too far. The file tests create their own files, links and pipes first and then query
// them.
struct Paths : ::testing::Test {
    std::string dir;
    Paths()
    {
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/vkr_path_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Paths() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }
    std::string at(const std::string &name) const { return dir + "/" + name; }
};

TEST_F(Paths, Queries)
{
    const std::string file = at("f.txt"), fifo = at("pipe"), link = at("link");
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before the queries run.
    std::ofstream(file) << "x";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);

    EXPECT_EQ(VKR_IsFile(file.c_str()), 1);
    EXPECT_EQ(VKR_IsFile(link.c_str()), 1);   // links followed
    EXPECT_EQ(VKR_IsFile(dir.c_str()), 0);
    EXPECT_EQ(VKR_IsDir(dir.c_str()), 1);
    EXPECT_EQ(VKR_IsDir(file.c_str()), 0);
    EXPECT_EQ(VKR_PathExists(file.c_str()), 1);
    EXPECT_EQ(VKR_PathExists(dir.c_str()), 1);
    EXPECT_EQ(VKR_PathExists(fifo.c_str()), 0);   // neither file nor directory
    EXPECT_EQ(VKR_PathExists(at("absent").c_str()), 0);
    // The cast gives both list elements the type const char *; a bare nullptr beside "" would
    // leave the list without a common type.
    for (const char *p : {static_cast<const char *>(nullptr), ""}) {
        EXPECT_EQ(VKR_IsFile(p), 0);
        EXPECT_EQ(VKR_IsDir(p), 0);
        EXPECT_EQ(VKR_PathExists(p), 0);
    }
    EXPECT_EQ(VKR_IsAbsPath("/a"), 1);
    EXPECT_EQ(VKR_IsAbsPath("a/b"), 0);
    EXPECT_EQ(VKR_IsAbsPath(""), 0);
    EXPECT_EQ(VKR_IsAbsPath(nullptr), 0);
}

TEST_F(Paths, Join)
{
    // A slash is added unless the left part is empty or already ends in one, and an absolute right
    // part replaces the left. A null right part returns "a" unchanged, while an empty one still
    // adds the slash and gives "a/".
    const struct {
        const char *a, *b, *out;
    } cases[] = {
        {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"", "b", "b"}, {"a", "/b", "/b"},
        {"a", nullptr, "a"}, {nullptr, "b", "b"}, {nullptr, nullptr, ""}, {"a", "", "a/"},
    };
    for (const auto &c : cases) {
        char out[VKR_PATH_BUF];
        EXPECT_EQ(VKR_JoinPath(c.a, c.b, out), 1);
        EXPECT_STREQ(out, c.out);
    }
    // 4095 characters fit; 4096 are cut to 4095 and reported.
    char out[VKR_PATH_BUF + 16];
    std::memset(out, 'Z', sizeof out);
    // 2000 + 1 + 2094 is 4095 characters, which fits with the terminator; one more 'b' makes 4096
    // and the call returns 0.
    const std::string a(2000, 'a'), b(2094, 'b'), b2(2095, 'b');
    EXPECT_EQ(VKR_JoinPath(a.c_str(), b.c_str(), out), 1);
    EXPECT_EQ(std::strlen(out), 4095u);
    EXPECT_EQ(VKR_JoinPath(a.c_str(), b2.c_str(), out), 0);
    EXPECT_EQ(std::string(out), (a + "/" + b2).substr(0, 4095));
    // Here the first part alone overflows, so the cut falls before the separator is reached. The
    // result must still be terminated.
    const std::string huge(100000, 'h');
    EXPECT_EQ(VKR_JoinPath(huge.c_str(), huge.c_str(), out), 0);
    EXPECT_EQ(std::strlen(out), 4095u);
    EXPECT_EQ(out[VKR_PATH_BUF], 'Z');
}

TEST_F(Paths, SplitExtension)
{
    // The split is at the last dot of the last component, so the dot in "a.b/c" does not count. A
    // leading dot does count: ".profile" is all extension with an empty root.
    const struct {
        const char *path, *root, *ext;
    } cases[] = {
        {"bundle.tar.gz", "bundle.tar", ".gz"}, {"a.b/c", "a.b/c", ""}, {"/", "/", ""},
        {".profile", "", ".profile"}, {"dir/.rc", "dir/", ".rc"}, {"name.", "name", "."},
        {"a/b.tar.gz", "a/b.tar", ".gz"}, {"plain", "plain", ""}, {"", "", ""}, {"d.x/", "d.x/", ""},
    };
    for (const auto &c : cases) {
        // Starting from "Z" shows that an empty result is really written and not just left over.
        char root[VKR_PATH_BUF] = "Z", ext[VKR_PATH_BUF] = "Z";
        VKR_SplitExt(c.path, root, ext);
        EXPECT_STREQ(root, c.root) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
    char ext[VKR_PATH_BUF];
    VKR_SplitExt("x.y", nullptr, ext);
    EXPECT_STREQ(ext, ".y");
    char root[VKR_PATH_BUF];
    VKR_SplitExt(nullptr, root, nullptr);
    EXPECT_STREQ(root, "");
    // An over-long root is cut to the buffer.
    const std::string longName = std::string(5000, 'r') + ".e";
    char big[VKR_PATH_BUF + 1];
    big[VKR_PATH_BUF] = 'Z';
    VKR_SplitExt(longName.c_str(), big, ext);
    EXPECT_EQ(std::strlen(big), 4095u);
    EXPECT_EQ(big[VKR_PATH_BUF], 'Z');
    EXPECT_STREQ(ext, ".e");
}

TEST_F(Paths, SplitHeadAndTail)
{
    // The tail is what follows the last slash. Slashes at the end of the head are dropped, as in
    // "a//b", unless the head is nothing but slashes, as in "//a".
    const struct {
        const char *path, *head, *tail;
    } cases[] = {
        {"/a", "/", "a"}, {"a//b", "a", "b"}, {"a/", "a", ""}, {"/", "/", ""}, {"//a", "//", "a"},
        {"x/y/z", "x/y", "z"}, {"name", "", "name"}, {"", "", ""},
    };
    for (const auto &c : cases) {
        char head[VKR_PATH_BUF] = "Z", tail[VKR_PATH_BUF] = "Z";
        VKR_SplitPath(c.path, head, tail);
        EXPECT_STREQ(head, c.head) << c.path;
        EXPECT_STREQ(tail, c.tail) << c.path;
    }
    char tail[VKR_PATH_BUF];
    VKR_SplitPath("p/q", nullptr, tail);
    EXPECT_STREQ(tail, "q");
}

TEST_F(Paths, MakeDirectories)
{
    char cwd[VKR_PATH_BUF];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The relative paths below resolve against the working directory, so the test moves into its
    // own directory and goes back afterwards.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(VKR_MakeDirectories("x/y/z/"), 1);
    EXPECT_EQ(VKR_IsDir("x"), 1);
    EXPECT_EQ(VKR_IsDir("x/y"), 1);
    EXPECT_EQ(VKR_IsDir("x/y/z"), 1);
    EXPECT_EQ(VKR_MakeDirectories("x/y/z/"), 1);   // again: it exists
    struct stat st;
    ASSERT_EQ(stat("x/y", &st), 0);
    // The mask looks at the owner's bits and leaves out those of group and others, which depend on
    // the umask.
    EXPECT_EQ(st.st_mode & 0700, 0700);
    ASSERT_EQ(chdir(cwd), 0);

    EXPECT_EQ(VKR_MakeDirectories(at("abs/deep/er").c_str()), 1);
    EXPECT_EQ(VKR_IsDir(at("abs/deep/er").c_str()), 1);
    EXPECT_EQ(VKR_MakeDirectories(nullptr), 1);
    EXPECT_EQ(VKR_MakeDirectories(""), 1);
    EXPECT_EQ(VKR_MakeDirectories("/"), 1);

    // A parent that is a regular file: the creation below it fails.
    const std::string file = at("plain");
    std::ofstream(file) << "x";
    EXPECT_EQ(VKR_MakeDirectories((file + "/sub").c_str()), 0);
    EXPECT_EQ(VKR_MakeDirectories((dir + "/" + std::string(5000, 'd')).c_str()), 0);
}

TEST_F(Paths, DynamicLibraries)
{
    // A missing file: the message on the error stream, no loader call.
    testing::internal::CaptureStderr();
    EXPECT_EQ(VKR_DynLibOpen(at("missing.so").c_str()), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Error opening CML file: No such file or directory\n");

    // A readable file that is no library: the loader says why.
    const std::string bogus = at("bogus.so");
    std::ofstream(bogus) << "not an object";
    EXPECT_EQ(VKR_DynLibOpen(bogus.c_str()), nullptr);
    const char *why = VKR_DynLibError();
    ASSERT_NE(why, nullptr);
    // The loader's wording is its own, so the test looks for the file name and not for the whole
    // message.
    EXPECT_NE(std::string(why).find("bogus.so"), std::string::npos);

    // The C library itself loads, resolves and closes.
    void *h = VKR_DynLibOpen("/lib/x86_64-linux-gnu/libc.so.6");
    ASSERT_NE(h, nullptr) << VKR_DynLibError();
    // The symbol comes back as an untyped pointer; calling it through strlen's signature shows
    // that the address is the right function.
    auto len = reinterpret_cast<size_t (*)(const char *)>(VKR_DynLibSymbol(h, "strlen"));
    ASSERT_NE(len, nullptr);
    EXPECT_EQ(len("abcd"), 4u);
    EXPECT_EQ(VKR_DynLibSymbol(h, "no_such_symbol_here"), nullptr);
    EXPECT_NE(VKR_DynLibError(), nullptr);
    // Closing comes last because the lookups above use the handle and len points into the library.
    EXPECT_EQ(VKR_DynLibClose(h), 0);
}

}  // namespace
