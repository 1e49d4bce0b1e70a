// In-memory files behind the simulator interface's file slots.
//
// A host::MemFiles installs pFileOpen, pFileClose, pFileWrite, pFileScan,
// pFileFlush, pFileEof, pFileError, pFileTell and pFileSeek on a host::Sim
// and serves them from named in-memory texts; removing it clears the slots.
// Every call is recorded in the simulator's call log under its slot name.
//
// Opening a file also fills the first free file record of the instance
// (handle and mode), as a host does for the instance's file functions.
#ifndef VKR_TESTHOST_FILES_H
#define VKR_TESTHOST_FILES_H

#include <cstdint>
#include <map>
#include <string>

#include "host/sim.h"

namespace host {

class MemFiles {
public:
    explicit MemFiles(Sim &sim);
    ~MemFiles();
    MemFiles(const MemFiles &) = delete;
    MemFiles &operator=(const MemFiles &) = delete;

    // File name -> contents. Mode "r" needs an existing entry; "w" empties
    // it; "a" keeps it. Writes always append.
    std::map<std::string, std::string> files;

    struct OpenFile {
        std::string name;
        std::string mode;
        size_t pos = 0;             // read position in the contents
        VKR_DeviceInst *inst = nullptr;
        void *record = nullptr;     // the instance's file record it fills, or null
    };
    const OpenFile *openFile(int32_t fd) const;
    int numOpen() const { return static_cast<int>(open_.size()); }

    int32_t errorResult = 0;        // what pFileError returns
    int32_t lastOpenFlag = 0;       // flag argument of the last pFileOpen

    // Slot bodies (public so that the C entry points can reach them).
    int32_t doOpen(const char *name, const char *mode, int32_t flag, VKR_DeviceInst *inst);
    int32_t doClose(int32_t fd);
    void doWrite(int32_t fd, const char *text);
    int32_t doScan(int32_t fd, const char *format, void *dest);
    int32_t doEof(int32_t fd) const;
    int64_t doTell(int64_t fd) const;
    int32_t doSeek(int64_t fd, int64_t pos);
    Sim &sim() { return sim_; }

private:
    Sim &sim_;
    int32_t nextFd_ = 1;
    std::map<int32_t, OpenFile> open_;
};

}  // namespace host

#endif
