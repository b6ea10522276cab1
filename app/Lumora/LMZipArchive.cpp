/*
 * Lets minizip read an archive held in memory and returns the inflated bytes of its last entry.
 * lastEntryData fills minizip's callback table with the stream functions, which work on one
 * MemoryStream on its stack, walks the directory to the last entry, checks its header fields and
 * leaves the inflating to readCurrentEntry. Failures go through unreadable, which puts the reason
 * into one kind of error.
 */
#include "app/Lumora/LMZipArchive.h"

#include <minizip/ioapi.h>
#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/Lumora/LMErrors.h"

namespace tunavo {

namespace {

// The archive's bytes as minizip's stream: reads and seeks over the buffer, writes refused.
struct MemoryStream {
    // Borrowed from the caller, so the archive has to outlive the minizip handle.
    const kit::Data* bytes = nullptr;
    uint64_t position = 0;
    int error = 0;
};

voidpf ZCALLBACK openStream(voidpf opaque, const void* /*filename*/, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0) return nullptr;
    // The opaque pointer set in lastEntryData becomes the stream that minizip passes to the other
    // callbacks.
    return opaque;
}

uLong ZCALLBACK readStream(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size) {
    auto* memory = static_cast<MemoryStream*>(stream);
    // Capping the position before subtracting keeps the unsigned result from wrapping. With 100
    // bytes and position 96, a request for 10 copies 4 and returns that short count.
    const uint64_t available =
        memory->bytes->size() - std::min<uint64_t>(memory->position, memory->bytes->size());
    const uint64_t count = std::min<uint64_t>(size, available);
    if (count > 0) std::memcpy(buffer, memory->bytes->data() + memory->position, count);
    memory->position += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK writeStream(voidpf /*opaque*/, voidpf stream, const void* /*buffer*/, uLong /*size*/) {
    static_cast<MemoryStream*>(stream)->error = 1;
    return 0;
}

ZPOS64_T ZCALLBACK tellStream(voidpf /*opaque*/, voidpf stream) {
    return static_cast<MemoryStream*>(stream)->position;
}

long ZCALLBACK seekStream(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
    auto* memory = static_cast<MemoryStream*>(stream);
    const uint64_t size = memory->bytes->size();
    uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = memory->position;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = size;
            break;
        default:
            return -1;
    }
    // Written as a subtraction because base + offset could overflow. For size 100 and base 90,
    // offset 10 is accepted and lands on the end, while 20 fails since 90 > 80.
    if (offset > size || base > size - offset) return -1;
    memory->position = base + offset;
    return 0;
}

int ZCALLBACK closeStream(voidpf /*opaque*/, voidpf /*stream*/) {
    return 0;
}

int ZCALLBACK errorStream(voidpf /*opaque*/, voidpf stream) {
    return static_cast<MemoryStream*>(stream)->error;
}

std::unexpected<kit::Error> unreadable(const std::string& why) {
    return kit::fail(lmCannotDecodeContentError("The page archive cannot be read: " + why));
}

// Reads the current entry whole, checking its declared size on the way and its CRC-32 at the end.
kit::ErrorOr<kit::Data> readCurrentEntry(unzFile zip, const unz_file_info64& info) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) return unreadable("its last entry cannot be opened");
    // Allocates the declared size at once, so the caller must have checked it against
    // MaximumEntrySize first.
    kit::Data bytes(static_cast<size_t>(info.uncompressed_size));
    size_t filled = 0;
    uint8_t spill = 0;
    while (true) {
        // Once the buffer is full, a single byte is requested into spill to see whether more data
        // follows. For 100000 declared bytes the first request is for 65536, and the last is that
        // one-byte probe.
        uint8_t* target = filled < bytes.size() ? bytes.data() + filled : &spill;
        const unsigned room = filled < bytes.size()
                                  ? static_cast<unsigned>(std::min<size_t>(bytes.size() - filled, 1 << 16))
                                  : 1u;
        const int read = unzReadCurrentFile(zip, target, room);
        if (read < 0) {
            unzCloseCurrentFile(zip);
            return unreadable("its last entry does not inflate");
        }
        if (read == 0) break;
        if (filled >= bytes.size()) {
            unzCloseCurrentFile(zip);
            return unreadable("its last entry inflates beyond its declared size");
        }
        filled += static_cast<size_t>(read);
    }
    // minizip reports a CRC mismatch on closing, and only for an entry read to its declared end,
    // so the length is tested before the close result.
    const int closed = unzCloseCurrentFile(zip);
    if (filled != bytes.size()) return unreadable("its last entry is shorter than it declares");
    if (closed == UNZ_CRCERROR) return unreadable("its last entry fails its CRC-32");
    if (closed != UNZ_OK) return unreadable("its last entry cannot be closed");
    return bytes;
}

}  // namespace

kit::ErrorOr<kit::Data> LMZipArchive::lastEntryData(const kit::Data& archive) {
    MemoryStream memory{&archive, 0, 0};
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openStream;
    functions.zread_file = readStream;
    functions.zwrite_file = writeStream;
    functions.ztell64_file = tellStream;
    functions.zseek64_file = seekStream;
    functions.zclose_file = closeStream;
    functions.zerror_file = errorStream;
    functions.opaque = &memory;

    unzFile zip = unzOpen2_64("memory", &functions);
    if (!zip) return unreadable("it is no zip archive");
    // Closes the handle on each return below. Being declared after memory, it is destroyed first,
    // while the stream behind the callbacks still exists.
    struct Closer {
        unzFile zip;
        ~Closer() { unzClose(zip); }
    } closer{zip};

    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return unreadable("its directory cannot be read");
    if (global.number_entry == 0) return unreadable("it holds no entry");
    if (unzGoToFirstFile(zip) != UNZ_OK) return unreadable("its first entry cannot be found");
    // Starts at 1 because the first entry is already current: three entries take two moves, a
    // single entry none.
    for (ZPOS64_T index = 1; index < global.number_entry; ++index) {
        if (unzGoToNextFile(zip) != UNZ_OK) return unreadable("its directory is cut short");
    }
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return unreadable("its last entry cannot be described");
    // Bit 0 of the flags marks an encrypted entry in the zip format.
    if ((info.flag & 1u) != 0) return unreadable("its last entry is encrypted");
    // Has to precede readCurrentEntry, which allocates by this value; exactly 4194304 bytes still
    // pass.
    if (info.uncompressed_size > MaximumEntrySize)
        return unreadable("its last entry declares " + std::to_string(info.uncompressed_size) + " bytes");
    return readCurrentEntry(zip, info);
}

}  // namespace tunavo
