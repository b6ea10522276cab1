// Writes a graph of values and objects as the platform's keyed archive: a binary property list with
// "$archiver", "$version", "$top" and "$objects", each object a dictionary of its keys plus "$class" (a
// class entry with its class chain), references as UIDs. An object reached twice is written once, so it
// reads back as one object; every distinct string is stored once. One archiver lives for one archivedData
// call on the calling thread; objects reach it only through their encodeWithCoder.
#pragma once

#include <memory>
#include <string>

#include "kit/base/Error.h"
#include "kit/foundation/data/Coding.h"
#include "kit/foundation/data/Value.h"

namespace kit {

class KeyedArchiver {
public:
    // The archive of the root (an object, a string, an array...). Fails for an object that is not
    // kit::Coding, for a graph in which an object contains itself (it could never be read back), and for
    // values a property list cannot hold.
    static ErrorOr<Data> archivedData(const Value& root);
    // archivedData written through the file manager's atomic write.
    static ErrorOr<void> archiveToFile(const Value& root, const std::string& path);

    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    // For encodeWithCoder: each writes one key of the object being archived. Null stores an absent value.
    void encodeObject(const Value& value, const std::string& key);
    void encodeDictionaryEntries(const KeyedEntries& entries, const std::string& key);
    void encodeInt(int32_t value, const std::string& key);
    void encodeInt64(int64_t value, const std::string& key);
    void encodeBool(bool value, const std::string& key);
    void encodeDouble(double value, const std::string& key);
    // Ends the archive with this error; the first error wins.
    void failWithError(Error error);

    static constexpr const char* ErrorDomain = "NSCocoaErrorDomain";
    static constexpr int64_t InvalidValueError = 4866;

private:
    struct State;
    KeyedArchiver();
    ErrorOr<Data> finish();

    std::unique_ptr<State> m_state;
};

}  // namespace kit
