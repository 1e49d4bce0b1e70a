// In-memory files behind the simulator interface's file slots.
#include "host/files.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vkr/filedesc.h"

namespace host {

namespace {

// Serves the simulator interface's file calls from named strings in memory. The C entry points
// receive just the interface pointer, so a process-wide map leads from it to the MemFiles object;
// the FileSlots functions look that object up, log the call and answer from it. Contents are kept
// by name and open descriptors by number, so two descriptors on one name share the text but have
// their own read positions. The constructor registers the object and fills the slots, and the
// destructor undoes both, so the object must outlive the use of its slots.
std::map<VKR_SimInterface *, MemFiles *> &registry() {
    static std::map<VKR_SimInterface *, MemFiles *> r;
    return r;
}

MemFiles &filesOf(VKR_SimInterface *si) {
    auto it = registry().find(si);
    if (it == registry().end()) hostFatal("file slot called on an interface without host::MemFiles");
    return *it->second;
}

// The list is taken by value so that it can be moved into the log entry. A null text leaves the
// entry's text as it was.
void logCall(MemFiles &f, const char *slot, VKR_DeviceInst *inst, std::vector<int64_t> ints,
             const char *text = nullptr) {
    f.sim().log.record([&](Call &c) {
        c.slot = slot;
        c.inst = inst;
        c.ints = std::move(ints);
        if (text) c.text = text;
    });
}

struct FileSlots {
    static int32_t open(const char *name, const char *mode, int64_t *cell1, int64_t *cell2, int32_t flag,
                        VKR_DeviceInst *inst, VKR_SimInterface *si) {
        MemFiles &f = filesOf(si);
        // Both cells are read for the log, so they must not be null. They are not written.
        logCall(f, "pFileOpen", inst, {flag, *cell1, *cell2}, name);
        return f.doOpen(name, mode, flag, inst);
    }
    static int32_t close(int32_t fd, VKR_DeviceInst *inst, VKR_SimInterface *si) {
        MemFiles &f = filesOf(si);
        logCall(f, "pFileClose", inst, {fd});
        return f.doClose(fd);
    }
    static void write(int32_t fd, const char *text, VKR_DeviceInst *inst, VKR_SimInterface *si) {
        MemFiles &f = filesOf(si);
        logCall(f, "pFileWrite", inst, {fd}, text);
        f.doWrite(fd, text);
    }
    static int32_t scan(int32_t fd, const char *format, void *dest, VKR_DeviceInst *inst, VKR_SimInterface *si) {
        MemFiles &f = filesOf(si);
        logCall(f, "pFileScan", inst, {fd}, format);
        return f.doScan(fd, format, dest);
    }
    static int32_t flush(int32_t fd, VKR_DeviceInst *inst, VKR_SimInterface *si) {
        MemFiles &f = filesOf(si);
        logCall(f, "pFileFlush", inst, {fd});
        // Writes land in the string at once, so there is nothing to flush; the result just tells
        // whether the descriptor is open.
        return f.openFile(fd) ? 0 : -1;
    }
    static int32_t eof(int32_t fd, VKR_DeviceInst *inst, VKR_SimInterface *si) {
        MemFiles &f = filesOf(si);
        logCall(f, "pFileEof", inst, {fd});
        return f.doEof(fd);
    }
    // The result is the preset errorResult whatever the descriptor, and the message pointer is
    // left unwritten.
    static int32_t error(int32_t fd, char **, VKR_DeviceInst *inst, VKR_SimInterface *si) {
        MemFiles &f = filesOf(si);
        logCall(f, "pFileError", inst, {fd});
        return f.errorResult;
    }
    static int64_t tell(int64_t fd, VKR_DeviceInst *inst, VKR_SimInterface *si) {
        MemFiles &f = filesOf(si);
        logCall(f, "pFileTell", inst, {fd});
        return f.doTell(fd);
    }
    static int32_t seek(int64_t fd, int64_t pos, VKR_DeviceInst *inst, VKR_SimInterface *si) {
        MemFiles &f = filesOf(si);
        logCall(f, "pFileSeek", inst, {fd, pos});
        return f.doSeek(fd, pos);
    }
};

}  // namespace

MemFiles::MemFiles(Sim &sim) : sim_(sim) {
    VKR_SimInterface &si = sim.raw();
    // The map holds one object per interface, so a Sim should have a single MemFiles at a time.
    registry()[&si] = this;
    si.pFileOpen = &FileSlots::open;
    si.pFileClose = &FileSlots::close;
    si.pFileWrite = &FileSlots::write;
    si.pFileScan = &FileSlots::scan;
    si.pFileFlush = &FileSlots::flush;
    si.pFileEof = &FileSlots::eof;
    si.pFileError = &FileSlots::error;
    // Assigning to the typed pointer first lets the compiler check the signature, which the cast
    // to the generic type below would hide.
    VKR_FileTellFn tellFn = &FileSlots::tell;
    VKR_FileSeekFn seekFn = &FileSlots::seek;
    si.pFileTell = reinterpret_cast<VKR_HostFn>(tellFn);
    si.pFileSeek = reinterpret_cast<VKR_HostFn>(seekFn);
}

MemFiles::~MemFiles() {
    VKR_SimInterface &si = sim_.raw();
    si.pFileOpen = nullptr;
    si.pFileClose = nullptr;
    si.pFileWrite = nullptr;
    si.pFileScan = nullptr;
    si.pFileFlush = nullptr;
    si.pFileEof = nullptr;
    si.pFileError = nullptr;
    si.pFileTell = nullptr;
    si.pFileSeek = nullptr;
    // File records can outlive this object, and their mode points into strings held by open_, so
    // they are reset before those strings go away.
    for (auto &entry : open_) {
        if (auto *rec = static_cast<VKR_FileDesc *>(entry.second.record)) {
            rec->handle = 0;
            rec->mode = nullptr;
        }
    }
    registry().erase(&si);
}

// The pointer stays valid until that descriptor is closed, because map entries do not move when
// others are added or removed.
const MemFiles::OpenFile *MemFiles::openFile(int32_t fd) const {
    auto it = open_.find(fd);
    return it == open_.end() ? nullptr : &it->second;
}

int32_t MemFiles::doOpen(const char *name, const char *mode, int32_t flag, VKR_DeviceInst *inst) {
    lastOpenFlag = flag;
    const std::string m = mode ? mode : "r";
    // Descriptor 0 reports failure, which is why numbering starts at 1 and a handle of 0 can mark
    // a free record.
    if (m[0] == 'r' && !files.count(name)) return 0;
    // Just the first letter counts. Modes other than "r" and "w" keep existing text and create an
    // empty entry when there is none.
    if (m[0] == 'w') files[name].clear();
    else files[name];
    const int32_t fd = nextFd_++;
    OpenFile &of = open_[fd];
    of.name = name;
    of.mode = m;
    of.inst = inst;
    // The first free record of the instance keeps the handle and the mode.
    if (inst && inst->pMD && inst->pFileDescs) {
        for (int32_t i = 0; i < inst->pMD->numFileDescs; ++i) {
            auto *rec = static_cast<VKR_FileDesc *>(inst->pFileDescs[i]);
            if (rec && rec->handle == 0) {
                rec->handle = fd;
                // The record borrows this text from the map entry, so doClose must clear it before
                // erasing. With no free record the open still succeeds.
                rec->mode = of.mode.c_str();
                of.record = rec;
                break;
            }
        }
    }
    return fd;
}

int32_t MemFiles::doClose(int32_t fd) {
    auto it = open_.find(fd);
    if (it == open_.end()) return -1;
    if (auto *rec = static_cast<VKR_FileDesc *>(it->second.record)) {
        rec->handle = 0;
        rec->mode = nullptr;
    }
    open_.erase(it);
    return 0;
}

void MemFiles::doWrite(int32_t fd, const char *text) {
    auto it = open_.find(fd);
    // Writes to an unknown descriptor or one opened for reading are dropped silently.
    if (it == open_.end() || it->second.mode[0] == 'r') return;
    files[it->second.name] += text;
}

int32_t MemFiles::doScan(int32_t fd, const char *format, void *dest) {
    auto it = open_.find(fd);
    if (it == open_.end()) return -1;
    OpenFile &of = it->second;
    const std::string &data = files[of.name];
    // A position at or past the end, which doSeek allows, counts as end of file.
    if (of.pos >= data.size()) return -1;
    const char *p = data.c_str() + of.pos;
    // Handled by hand because sscanf may take %a as a floating-point conversion.
    if (std::strcmp(format, "%as") == 0) {
        // One blank-delimited token in a newly allocated text.
        const char *start = p;
        while (*start && std::isspace(static_cast<unsigned char>(*start))) ++start;
        if (!*start) {
            // Only blanks were left, so the position moves to the end and doEof reports it.
            of.pos = data.size();
            return -1;
        }
        const char *end = start;
        while (*end && !std::isspace(static_cast<unsigned char>(*end))) ++end;
        const size_t n = static_cast<size_t>(end - start);
        // The token comes from malloc and is not freed here; it passes to the caller through dest.
        char *token = static_cast<char *>(std::malloc(n + 1));
        std::memcpy(token, start, n);
        token[n] = '\0';
        *static_cast<char **>(dest) = token;
        // Reading stops on the delimiter. In "ab cd" the first call leaves position 2, and the
        // second skips the blank and ends at 5.
        of.pos = static_cast<size_t>(end - data.c_str());
        return 1;
    }
    // One conversion of the given format; %n tells how far it read.
    const std::string fmt = std::string(format) + "%n";
    // Stays -1 when matching stops before %n, and the position is then unchanged. With "%d" on "12
    // 7" it becomes 2. Just dest and this counter are passed, so the format may store one value.
    int consumed = -1;
    const int r = std::sscanf(p, fmt.c_str(), dest, &consumed);
    if (r > 0 && consumed >= 0) of.pos += static_cast<size_t>(consumed);
    return r;
}

int32_t MemFiles::doEof(int32_t fd) const {
    auto it = open_.find(fd);
    if (it == open_.end()) return 1;
    auto f = files.find(it->second.name);
    // Unlike C's feof, this is true as soon as the position reaches the end, with no failed read
    // needed.
    return f == files.end() || it->second.pos >= f->second.size();
}

int64_t MemFiles::doTell(int64_t fd) const {
    auto it = open_.find(static_cast<int32_t>(fd));
    return it == open_.end() ? -1 : static_cast<int64_t>(it->second.pos);
}

int32_t MemFiles::doSeek(int64_t fd, int64_t pos) {
    auto it = open_.find(static_cast<int32_t>(fd));
    if (it == open_.end() || pos < 0) return -1;
    it->second.pos = static_cast<size_t>(pos);
    return 0;
}

}  // namespace host
