// Reads a keyed archive (as KeyedArchiver writes it, binary or XML) back into values and objects. Objects
// are made by decoders registered per class name; an object referenced twice is decoded once and shared.
// Untrusted bytes end in a kit::Error, never a crash or a hang: malformed structure, references out of
// range, unknown classes and objects that contain themselves are all refused. One unarchiver lives for one
// unarchive call on the calling thread; registerClass may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/base/Error.h"
#include "kit/foundation/data/Coding.h"
#include "kit/foundation/data/Value.h"

namespace kit {

class KeyedUnarchiver {
public:
    // Makes a new object from the fields of the object being decoded; null reads the object as absent.
    using Decoder = std::function<std::shared_ptr<Object>(KeyedUnarchiver&)>;
    // Registers (or replaces) the decoder of a class name. Thread-safe.
    static void registerClass(const std::string& className, Decoder decoder);

    static ErrorOr<Value> unarchive(const Data& bytes);
    static ErrorOr<Value> unarchiveFile(const std::string& path);

    ~KeyedUnarchiver();
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    // For decoders: reads of the object being decoded. A missing key, or a value of another type, reads as
    // absent (Null, empty optional, null pointer).
    bool containsValueForKey(const std::string& key) const;
    Value decodeObject(const std::string& key);
    std::optional<std::string> decodeString(const std::string& key);
    std::optional<int64_t> decodeInt64(const std::string& key);
    std::optional<bool> decodeBool(const std::string& key);
    std::optional<double> decodeDouble(const std::string& key);  // integers read as reals too
    // A dictionary of any key type (decodeObject reads only string-keyed ones).
    std::optional<KeyedEntries> decodeDictionaryEntries(const std::string& key);
    template <class T>
    std::shared_ptr<T> decodeObjectOf(const std::string& key) {
        return decodeObject(key).template objectAs<T>();
    }
    // An array's elements that are objects of type T, in order; absent when the value is not an array.
    template <class T>
    std::optional<std::vector<std::shared_ptr<T>>> decodeArrayOf(const std::string& key) {
        const Value value = decodeObject(key);
        const Array* items = value.array();
        if (!items) return std::nullopt;
        std::vector<std::shared_ptr<T>> objects;
        for (const Value& item : *items) {
            if (auto object = item.template objectAs<T>()) objects.push_back(std::move(object));
        }
        return objects;
    }
    // Ends the unarchive with this error; the first error wins.
    void failWithError(Error error);

    static constexpr const char* ErrorDomain = "NSCocoaErrorDomain";
    static constexpr int64_t ReadCorruptError = 4864;

private:
    struct State;
    KeyedUnarchiver();

    std::unique_ptr<State> m_state;
};

}  // namespace kit

// In the .cpp of a class that derives from kit::Object and kit::Coding, after KIT_DEFINE_CLASS: registers
// `static std::shared_ptr<Type> Type::initWithCoder(kit::KeyedUnarchiver&)` as the decoder of the class's
// runtime name. The decoder may return null to read the object as absent.
#define KIT_REGISTER_CODING(Type)                                                      \
    namespace {                                                                        \
    [[maybe_unused]] const bool KIT_CONCAT(kitCodingRegistrar_, __COUNTER__) =         \
        (::kit::KeyedUnarchiver::registerClass(Type::staticClass().name(),             \
                                               [](::kit::KeyedUnarchiver& coder)       \
                                                   -> std::shared_ptr<::kit::Object> { \
                                                   return Type::initWithCoder(coder);  \
                                               }),                                     \
         true);                                                                        \
    }
