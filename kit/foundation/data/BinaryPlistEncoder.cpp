#include "kit/foundation/data/BinaryPlistEncoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kit::bplist {

namespace {

constexpr char Magic[] = "bplist00";
constexpr uint8_t IntMarker = 0x10;
constexpr uint8_t RealMarker = 0x23;  // always eight bytes
constexpr uint8_t DateMarker = 0x33;
constexpr uint8_t DataMarker = 0x40;
constexpr uint8_t AsciiMarker = 0x50;
constexpr uint8_t Utf16Marker = 0x60;
constexpr uint8_t UidMarker = 0x80;
constexpr uint8_t ArrayMarker = 0xA0;
constexpr uint8_t DictMarker = 0xD0;
constexpr uint64_t LongCount = 0xF;

uint8_t log2Of(uint8_t bytes) {
    return static_cast<uint8_t>(std::countr_zero(bytes));
}

template <class Unsigned>
void storeBigEndian(uint8_t* to, Unsigned value) {
    if constexpr (std::endian::native == std::endian::little) value = std::byteswap(value);
    std::memcpy(to, &value, sizeof value);
}

}  // namespace

uint8_t bytesFor(uint64_t value) {
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFF) return 4;
    return 8;
}

Encoder::Encoder(uint64_t objectCount, size_t expectedBytes)
    : m_objectCount(objectCount), m_refSize(bytesFor(objectCount)) {
    m_out.resize(std::max<size_t>(expectedBytes, 64));
    std::memcpy(take(8), Magic, 8);
    m_offsets.reserve(objectCount);
}

void Encoder::boolean(bool value) {
    begin();
    put(value ? TrueMarker : FalseMarker);
}

void Encoder::integer(uint64_t bits) {
    begin();
    integerBody(bits);
}

void Encoder::uid(uint64_t value) {
    begin();
    const uint8_t size = bytesFor(value);
    put(static_cast<uint8_t>(UidMarker | (size - 1)));
    appendBigEndian(value, size);
}

void Encoder::real(double value) {
    begin();
    put(RealMarker);
    appendBigEndian(std::bit_cast<uint64_t>(value), 8);
}

void Encoder::date(double sinceReferenceDate) {
    begin();
    put(DateMarker);
    appendBigEndian(std::bit_cast<uint64_t>(sinceReferenceDate), 8);
}

void Encoder::data(const uint8_t* bytes, size_t length) {
    begin();
    header(DataMarker, length);
    if (bytes && length > 0) std::memcpy(take(length), bytes, length);
}

// Texts reaching a writer were checked to be UTF-8; a malformed byte becomes U+FFFD all the same.
void Encoder::text(std::string_view text) {
    begin();
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    if (ascii) {
        header(AsciiMarker, text.size());
        if (!text.empty()) std::memcpy(take(text.size()), text.data(), text.size());
        return;
    }
    std::vector<uint16_t> units;
    units.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        uint32_t code = *p;
        int extra = code < 0x80             ? 0
                    : (code & 0xE0) == 0xC0 ? 1
                    : (code & 0xF0) == 0xE0 ? 2
                    : (code & 0xF8) == 0xF0 ? 3
                                            : -1;
        if (extra < 0 || end - p <= extra) {
            units.push_back(0xFFFD);
            ++p;
            continue;
        }
        if (extra > 0) code &= 0x3Fu >> extra;
        for (int i = 1; i <= extra; ++i) code = (code << 6) | (p[i] & 0x3F);
        p += extra + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<uint16_t>(0xD800 | (code >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 | (code & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(code));
        }
    }
    header(Utf16Marker, units.size());
    for (uint16_t unit : units) appendBigEndian(unit, 2);
}

size_t Encoder::textSize(std::string_view text) {
    size_t units = 0;
    bool ascii = true;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            ++units;
            continue;
        }
        ascii = false;
        const int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || end - p <= extra) {
            ++p;
            ++units;
            continue;
        }
        uint32_t code = c & (0x3Fu >> extra);
        for (int i = 1; i <= extra; ++i) code = (code << 6) | (p[i] & 0x3F);
        p += extra + 1;
        units += code >= 0x10000 ? 2 : 1;
    }
    if (ascii) return headerSize(text.size()) + text.size();
    return headerSize(units) + 2 * units;
}

size_t Encoder::totalSize(uint64_t objectCount, size_t objectBytes) {
    const uint64_t tableOffset = 8 + objectBytes;
    return tableOffset + objectCount * bytesFor(tableOffset) + 32;
}

void Encoder::array(uint64_t count) {
    begin();
    header(ArrayMarker, count);
}

void Encoder::dictionary(uint64_t pairCount) {
    begin();
    header(DictMarker, pairCount);
}

Data Encoder::finish() {
    const uint64_t tableOffset = m_used;
    const uint8_t offsetSize = bytesFor(tableOffset);
    for (uint64_t offset : m_offsets) appendBigEndian(offset, offsetSize);
    std::memset(take(6), 0, 6);
    put(offsetSize);
    put(m_refSize);
    appendBigEndian(m_objectCount, 8);
    appendBigEndian(0, 8);  // the root is the first object
    appendBigEndian(tableOffset, 8);
    std::vector<uint64_t>().swap(m_offsets);
    m_out.resize(m_used);
    return std::move(m_out);
}

void Encoder::header(uint8_t marker, uint64_t count) {
    if (count < LongCount) {
        put(static_cast<uint8_t>(marker | count));
        return;
    }
    put(static_cast<uint8_t>(marker | LongCount));
    integerBody(count);
}

void Encoder::integerBody(uint64_t bits) {
    const uint8_t size = bytesFor(bits);
    put(static_cast<uint8_t>(IntMarker | log2Of(size)));
    appendBigEndian(bits, size);
}

// References, offsets and UIDs make up much of a large archive: each is stored whole.
void Encoder::appendBigEndian(uint64_t value, uint8_t size) {
    uint8_t* to = take(size);
    switch (size) {
        case 1:
            *to = static_cast<uint8_t>(value);
            break;
        case 2:
            storeBigEndian(to, static_cast<uint16_t>(value));
            break;
        case 4:
            storeBigEndian(to, static_cast<uint32_t>(value));
            break;
        case 8:
            storeBigEndian(to, value);
            break;
        default:
            for (int i = size - 1; i >= 0; --i, value >>= 8) to[i] = static_cast<uint8_t>(value);
    }
}

void Encoder::grow(size_t count) {
    m_out.resize(std::max(m_out.size() * 2, m_used + count));
}

}  // namespace kit::bplist
