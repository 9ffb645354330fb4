// Streams and their table of file ids, File's queries and opening, FileInit, and the
// Zel_Compress queries about an open stream.
#include "internal.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Zel {

// Takes the lowest free slot, so a closed stream's fid goes to the next open: with fids 0, 1 and 2
// open and 1 closed, the next add returns 1. The table grows only when no slot is free, and that
// push_back can throw bad_alloc, which File::open catches.
int StreamTable::add(Stream* s) {
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 0; i < byFid.size(); ++i) {
        if (byFid[i] == nullptr) {
            byFid[i] = s;
            return static_cast<int>(i);
        }
    }
    byFid.push_back(s);
    return static_cast<int>(byFid.size() - 1);
}

// Clears the slot only when the stream's own fid indexes a slot that holds this very stream. A
// stream whose slot is already empty or taken by another therefore gets false and frees nothing.
// Slots become null and the vector never shrinks.
bool StreamTable::remove(Stream* s) {
    std::lock_guard<std::mutex> lock(mutex);
    const int fid = s->impl_->fid;
    if (fid < 0 || static_cast<size_t>(fid) >= byFid.size() || byFid[fid] != s) {
        return false;
    }
    byFid[fid] = nullptr;
    return true;
}

// The lock is released on return, so the caller works on the Impl without holding the table's
// lock.
Stream::Impl* StreamTable::find(int fid) {
    std::lock_guard<std::mutex> lock(mutex);
    if (fid < 0 || static_cast<size_t>(fid) >= byFid.size() || byFid[fid] == nullptr) {
        return nullptr;
    }
    return byFid[fid]->impl_;
}

// Counts non-null slots, because closed streams leave null slots behind rather than shrinking the
// table.
int StreamTable::live() {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(
        std::count_if(byFid.begin(), byFid.end(), [](Stream* s) { return s != nullptr; }));
}

// File's queries and File::open answer false or null while no FileInit is alive.
bool StreamTable::ready() {
    std::lock_guard<std::mutex> lock(mutex);
    return liveInits > 0;
}

StreamTable& StreamTable::get() {
    static StreamTable* table = new StreamTable;  // never destroyed: streams may outlive statics
    return *table;
}

Stream::Stream(Impl* impl) : impl_(impl) {}
Stream::~Stream() {
    delete impl_;
}

int Stream::getfid() {
    note("getfid");
    return impl_->fid;
}

// The checks run in order: direction, then the stored failure, then the count. A broken input
// stream therefore fails even on a zero count.
int Stream::read(unsigned char* buffer, unsigned int count) {
    note("read");
    Impl& s = *impl_;
    if (s.output) {
        s.error = ErrWrongDirection;
        return -1;
    }
    if (s.broken != 0) {
        s.error = s.broken;
        return -1;
    }
    if (count == 0) {
        s.error = 0;
        return 0;
    }
    if (buffer == nullptr) {
        s.error = ErrArgument;
        return -1;
    }
    if (count > 0x7FFFFFFFu) {
        count = 0x7FFFFFFFu;  // the count returned is an int
    }
    unsigned int placed = 0;
    // When the decoded bytes run out, refill runs. Its failure is parked in deferred, so bytes
    // decoded before the failure are still handed out, and the failure only surfaces on a read
    // that places nothing.
    while (placed < count) {
        if (s.pendPos == s.pendLen) {
            if (s.deferred != 0 || s.streamEnd) {
                break;
            }
            s.deferred = s.refill();
            continue;
        }
        size_t take = std::min<size_t>(count - placed, s.pendLen - s.pendPos);
        const unsigned char* from = s.outBuf.data() + s.pendPos;
        // In line mode the copy stops just after the first newline. With "ab\ncd" pending and a
        // count of 10, take shrinks to 3 and the read returns 3.
        if (s.lines) {
            const void* lf = std::memchr(from, '\n', take);
            if (lf != nullptr) {
                take = static_cast<const unsigned char*>(lf) - from + 1;
            }
        }
        std::memcpy(buffer + placed, from, take);
        s.pendPos += take;
        placed += static_cast<unsigned int>(take);
        if (s.lines && buffer[placed - 1] == '\n') {
            break;
        }
    }
    // A deferred failure that surfaces becomes broken, so every later read also fails with it.
    if (placed == 0 && s.deferred != 0) {
        s.broken = s.error = s.deferred;
        return -1;
    }
    // A read error injected by a test arrives after the bytes, as a disk error can: the
    // count delivered stands and geterror reports the number.
    s.error = failReadsWith;
    return placed == 0 && failReadsWith != 0 ? -1 : static_cast<int>(placed);
}

// An injected write fault breaks the stream before any other check. It then stays failed even
// after the injection is cleared.
void Stream::write(const unsigned char* data, unsigned int count) {
    note("write");
    Impl& s = *impl_;
    if (!s.output) {
        s.error = ErrWrongDirection;
        return;
    }
    if (s.broken == 0 && failWritesWith != 0) {
        s.broken = failWritesWith;
    }
    if (s.broken != 0) {
        s.error = s.broken;
        return;
    }
    if (count == 0) {
        s.error = 0;
        return;
    }
    if (data == nullptr) {
        s.error = ErrArgument;
        return;
    }
    // The header holds 32-bit sizes, so the total input must fit. With 0xFFFFFFF0 bytes consumed,
    // a write of 0x20 breaks the stream with ErrTooLarge, and none of it is compressed.
    if (s.consumed + count > 0xFFFFFFFFu) {
        s.broken = s.error = ErrTooLarge;
        return;
    }
    s.z.next_in = const_cast<unsigned char*>(data);
    s.z.avail_in = count;
    // The loop repeats while input remains or deflate filled the buffer, since a full buffer may
    // mean more output is pending. Each full 64 KiB buffer goes to the file through flushOut
    // before outLen restarts.
    do {
        s.z.next_out = s.outBuf.data() + s.outLen;
        s.z.avail_out = static_cast<uInt>(kChunk - s.outLen);
        const int r = deflate(&s.z, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_BUF_ERROR) {
            s.broken = s.error = ErrCorrupt;
            return;
        }
        s.outLen = kChunk - s.z.avail_out;
        if (s.outLen == kChunk && !s.flushOut()) {
            s.broken = s.error = ErrWrite;
            return;
        }
    } while (s.z.avail_in > 0 || s.z.avail_out == 0);
    // consumed grows only once deflate has taken the whole count.
    s.consumed += count;
    s.error = 0;
}

int Stream::geterror() {
    note("geterror");
    return impl_->error;
}

const char* Stream::get_zf_version() {
    note("get_zf_version");
    return impl_->version;
}

// A path that does not convert (p.ok false) answers false, the same as a missing file.
bool File::exist(const char* path) {
    note("exist");
    const NativePath p(path);
    return StreamTable::get().ready() && p.ok && osExists(p);
}

bool File::canread(const char* path) {
    note("canread");
    const NativePath p(path);
    return StreamTable::get().ready() && p.ok && osCanRead(p);
}

bool File::canwrite(const char* path) {
    note("canwrite");
    const NativePath p(path);
    return StreamTable::get().ready() && p.ok && osCanWrite(p);
}

// Any access other than Read or Write gives null. Input needs both buffers, while output needs
// only outBuf for compressed bytes.
Stream* File::open(const char* path, Stream::Access access, bool lines) {
    notef("open(%d,%d)", static_cast<int>(access), lines ? 1 : 0);
    const NativePath p(path);
    if (!StreamTable::get().ready() || !p.ok || (access != Stream::Read && access != Stream::Write)) {
        return nullptr;
    }
    auto* impl = new (std::nothrow) Stream::Impl;
    if (impl == nullptr) {
        return nullptr;
    }
    impl->output = access == Stream::Write;
    impl->lines = lines;
    try {
        impl->inBuf.resize(impl->output ? 0 : kChunk);
        impl->outBuf.resize(kChunk);
    } catch (const std::bad_alloc&) {
        delete impl;
        return nullptr;
    }
    // The output file starts with a header whose two sizes are zero; a failure to open, write it
    // or start deflate deletes the Impl and gives null.
    if (impl->output) {
        impl->file = osOpenWrite(p);
        unsigned char header[kHeaderBytes];
        makeHeader(header, 0, 0);
        if (impl->file == kNoFile || !osWriteAll(impl->file, header, kHeaderBytes) ||
            deflateInit(&impl->z, Z_DEFAULT_COMPRESSION) != Z_OK) {
            delete impl;
            return nullptr;
        }
    } else {
        impl->file = osOpenRead(p);
        unsigned char header[kHeaderBytes];
        if (impl->file == kNoFile || osReadFull(impl->file, header, kHeaderBytes) != kHeaderBytes ||
            !impl->startInput(header, osSize(impl->file))) {
            delete impl;
            return nullptr;
        }
    }
    // zReady is set only once the codec has started, on either path.
    impl->zReady = true;
    auto* stream = new (std::nothrow) Stream(impl);
    if (stream == nullptr) {
        delete impl;
        return nullptr;
    }
    try {
        impl->fid = StreamTable::get().add(stream);
    } catch (const std::bad_alloc&) {
        delete stream;  // closes the file it opened
        return nullptr;
    }
    return stream;
}

// The stream leaves the table before it is finished, so its fid finds nothing from then on. The
// file is closed even when finish fails, and the result is false if either step failed.
bool File::close(Stream* stream) {
    note("close");
    if (stream == nullptr || !StreamTable::get().remove(stream)) {
        return false;
    }
    bool ok = true;
    if (stream->impl_->output) {
        ok = stream->impl_->finish();
    }
    ok = osClose(stream->impl_->file) && ok;
    stream->impl_->file = kNoFile;
    StreamTable::destroy(stream);
    return ok;
}

FileDesc::FileDesc(int fid) : fid_(fid) {
    notef("FileDesc(%d)", static_cast<int>(fid));
}

FileInit::FileInit() {
    note("FileInit");
    StreamTable& r = StreamTable::get();
    std::lock_guard<std::mutex> lock(r.mutex);
    ++r.liveInits;
}

// Only the last FileInit to go closes what remains. The streams are gathered under the lock but
// closed after it is released, because File::close locks the same non-recursive mutex through
// remove.
FileInit::~FileInit() {
    note("~FileInit");
    StreamTable& r = StreamTable::get();
    std::vector<Stream*> open;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (--r.liveInits > 0) {
            return;
        }
        for (Stream* s : r.byFid) {
            if (s != nullptr) {
                open.push_back(s);
            }
        }
    }
    // The library goes down: complete and close what is still open.
    for (Stream* s : open) {
        File::close(s);
    }
}

}  // namespace Zel

using namespace Zel;

// An unknown fid gives 0, and an output stream or a shallow check gives 1. A deep check also needs
// a two-digit version and a file exactly header plus compressed body long: headerCompressed 1000
// passes only with a file size of 1016.
unsigned char Zel_Compress::IsVelmorZipFormat(Zel::FileDesc file, unsigned char deep) {
    notef("IsVelmorZipFormat(%u)", static_cast<unsigned>(deep));
    const Zel::Stream::Impl* s = Zel::StreamTable::get().find(file.fid());
    if (s == nullptr) {
        return 0;
    }
    if (s->output || !deep) {
        return 1;
    }
    const bool digits = std::strlen(s->version) == 2 && s->version[0] >= '0' && s->version[0] <= '9' &&
                        s->version[1] >= '0' && s->version[1] <= '9';
    return digits && s->fileSize == static_cast<long long>(kHeaderBytes) + s->headerCompressed ? 1 : 0;
}

// On output this counts bytes handed to the file plus those still buffered, capped at 0xFFFFFFFF;
// on input it is the header's figure.
unsigned int Zel_Compress::GetNumCompressedBytes(Zel::FileDesc file) {
    note("GetNumCompressedBytes(fd)");
    const Zel::Stream::Impl* s = Zel::StreamTable::get().find(file.fid());
    if (s == nullptr) {
        return 0;
    }
    return s->output ? static_cast<unsigned int>(std::min<uint64_t>(s->written + s->outLen, 0xFFFFFFFFu))
                     : s->headerCompressed;
}

// write's size check keeps consumed within 0xFFFFFFFF, so the cast keeps every bit.
unsigned int Zel_Compress::GetNumUnCompressedBytes(Zel::FileDesc file) {
    note("GetNumUnCompressedBytes(fd)");
    const Zel::Stream::Impl* s = Zel::StreamTable::get().find(file.fid());
    if (s == nullptr) {
        return 0;
    }
    return s->output ? static_cast<unsigned int>(s->consumed) : s->headerUncompressed;
}
