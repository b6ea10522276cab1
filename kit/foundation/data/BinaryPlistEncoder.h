// The byte-level pieces of the binary property-list form ("bplist00"): object markers with their counts,
// integers, UIDs, reals, dates, data, texts (ASCII as bytes, anything else as big-endian UTF-16), reference
// lists and the trailer. Shared by the writers of the data folder (internal to it); a writer decides the
// object table, this appends the objects' bytes in table order and records where each one begins.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kit/foundation/data/Value.h"

namespace kit::bplist {

// The two one-byte objects that stand for the booleans.
inline constexpr uint8_t FalseMarker = 0x08;
inline constexpr uint8_t TrueMarker = 0x09;

// The fewest of 1, 2, 4 or 8 bytes that hold the value.
uint8_t bytesFor(uint64_t value);

class Encoder {
public:
    // `objectCount` objects follow: it sets the width of every reference.
    explicit Encoder(uint64_t objectCount, size_t expectedBytes = 0);

    // Each call writes one object of the table, in table order.
    void boolean(bool value);
    void integer(uint64_t bits);
    void uid(uint64_t value);
    void real(double value);
    void date(double sinceReferenceDate);
    void data(const uint8_t* bytes, size_t length);
    void text(std::string_view text);
    // A container's header; its references follow through ref(), a dictionary's keys before its values.
    void array(uint64_t count);
    void dictionary(uint64_t pairCount);
    void ref(uint64_t index) { appendBigEndian(index, m_refSize); }

    // The offset table and the trailer (the root is object 0); the finished bytes.
    Data finish();

    // What the calls above append, so a writer can size its output before it starts.
    static size_t integerSize(uint64_t bits) { return 1 + bytesFor(bits); }
    static size_t uidSize(uint64_t value) { return 1 + bytesFor(value); }
    static size_t headerSize(uint64_t count) { return count < 0xF ? 1 : 1 + integerSize(count); }
    static size_t textSize(std::string_view text);
    size_t refSize() const { return m_refSize; }
    // The whole output for a table whose objects take `objectBytes` bytes.
    static size_t totalSize(uint64_t objectCount, size_t objectBytes);

private:
    void begin() { m_offsets.push_back(m_used); }
    // The next `count` bytes of the output, to be written. The output is sized ahead (to the expected size,
    // doubling beyond it) and cut to what was written at the end.
    uint8_t* take(size_t count) {
        if (m_out.size() - m_used < count) grow(count);
        uint8_t* at = m_out.data() + m_used;
        m_used += count;
        return at;
    }
    void put(uint8_t byte) { *take(1) = byte; }
    void grow(size_t count);
    void header(uint8_t marker, uint64_t count);
    void integerBody(uint64_t bits);
    void appendBigEndian(uint64_t value, uint8_t size);

    Data m_out;
    size_t m_used = 0;  // bytes of m_out written
    std::vector<uint64_t> m_offsets;
    uint64_t m_objectCount;
    uint8_t m_refSize;
};

}  // namespace kit::bplist
