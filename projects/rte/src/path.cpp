/* Path queries, splitting and joining, directory creation and the dynamic
 * loader. Results go into caller buffers of VKR_PATH_BUF bytes. */
#include "vkr/path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxPathChars = VKR_PATH_BUF - 1;

bool isEmpty(const char *path)
{
    return !path || !*path;
}

/* The kind of file the path names (links followed); 0 when it is absent or
 * cannot be reached. */
mode_t fileKind(const char *path)
{
    struct stat st;
    if (isEmpty(path) || stat(path, &st) != 0)
        return 0;
    return st.st_mode & S_IFMT;
}

/* Copies a part into a caller buffer, cut to the buffer's size. */
void copyPart(char *buf, std::string_view part)
{
    if (!buf)
        return;
    const size_t n = part.size() < kMaxPathChars ? part.size() : kMaxPathChars;
    if (n)
        std::memcpy(buf, part.data(), n);
    buf[n] = '\0';
}

/* Head and tail at the last "/"; the head loses its trailing "/" characters
 * unless it consists of them only. */
void splitPath(std::string_view p, std::string_view &head, std::string_view &tail)
{
    const size_t slash = p.rfind('/');
    if (slash == std::string_view::npos) {
        head = {};
        tail = p;
        return;
    }
    tail = p.substr(slash + 1);
    head = p.substr(0, slash + 1);
    const size_t last = head.find_last_not_of('/');
    if (last != std::string_view::npos)
        head = head.substr(0, last + 1);
}

}  // namespace

extern "C" {

int32_t VKR_IsFile(const char *path)
{
    return fileKind(path) == S_IFREG;
}

int32_t VKR_IsDir(const char *path)
{
    return fileKind(path) == S_IFDIR;
}

int32_t VKR_PathExists(const char *path)
{
    const mode_t k = fileKind(path);
    return k == S_IFREG || k == S_IFDIR;
}

int32_t VKR_IsAbsPath(const char *path)
{
    return path && path[0] == '/';
}

int32_t VKR_JoinPath(const char *first, const char *second, char *out)
{
    std::string joined;
    if (first && second) {
        if (second[0] == '/') {
            joined = second;
        } else {
            joined = first;
            if (!joined.empty() && joined.back() != '/')
                joined += '/';
            joined += second;
        }
    } else if (first) {
        joined = first;
    } else if (second) {
        joined = second;
    }
    copyPart(out, joined);
    return joined.size() <= kMaxPathChars;
}

void VKR_SplitExt(const char *path, char *root, char *ext)
{
    const std::string_view p = path ? path : "";
    size_t dot = std::string_view::npos;
    if (!p.empty() && p.back() != '/') {
        for (size_t i = p.size(); i-- > 0;) {
            if (p[i] == '/')
                break;
            if (p[i] == '.') {
                dot = i;
                break;
            }
        }
    }
    if (dot == std::string_view::npos) {
        copyPart(root, p);
        copyPart(ext, {});
    } else {
        copyPart(root, p.substr(0, dot));
        copyPart(ext, p.substr(dot));
    }
}

void VKR_SplitPath(const char *path, char *head, char *tail)
{
    std::string_view h, t;
    splitPath(path ? path : "", h, t);
    copyPart(head, h);
    copyPart(tail, t);
}

int32_t VKR_MakeDirectories(const char *path)
{
    if (isEmpty(path))
        return 1;
    const std::string_view p = path;
    /* Such a path cannot be created; cutting it would create another one. */
    if (p.size() > kMaxPathChars)
        return 0;
    std::string_view head, tail, parent;
    splitPath(p, head, tail);
    if (tail.empty()) {
        std::string_view head2, tail2;
        splitPath(head, head2, tail2);
        if (!head2.empty() && !tail2.empty())
            parent = head2;
    } else if (!head.empty()) {
        parent = head;
    }
    if (!parent.empty()) {
        const std::string parentPath(parent);
        if (!VKR_PathExists(parentPath.c_str()) && !VKR_MakeDirectories(parentPath.c_str()))
            return 0;
    }
    if (mkdir(path, 0755) == 0 || errno == EEXIST)
        return 1;
    return p == "/";
}

void *VKR_DynLibOpen(const char *path)
{
    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        std::perror("Error opening CML file");
        return nullptr;
    }
    close(fd);
    return dlopen(path, RTLD_NOW);
}

int32_t VKR_DynLibClose(void *handle)
{
    return dlclose(handle);
}

char *VKR_DynLibError(void)
{
    return dlerror();
}

void *VKR_DynLibSymbol(void *handle, const char *name)
{
    return dlsym(handle, name);
}

}  // extern "C"
