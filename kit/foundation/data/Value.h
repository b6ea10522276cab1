// A property-list value with the platform's kinds: null, boolean, integer, real, string, data, date, array,
// dictionary, and (for notification user info and archives only) an object. Containers are immutable and
// shared, so copying a Value is cheap. Used by user defaults, property lists, JSON, archives and
// notifications. Absent is Null; it never collapses into an empty string or zero.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kit/foundation/data/Date.h"
#include "kit/runtime/Object.h"

namespace kit {

using Data = std::vector<uint8_t>;
class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;

class Value {
public:
    // Bytes, List and Map hold a Data, an Array and a Dictionary (named apart from those types, which the
    // enumerators would otherwise hide inside the class).
    enum class Type { Null, Boolean, Integer, Real, String, Bytes, Date, List, Map, Object };

    // The constructors and the copy, move and destroy operations are defined in Value.cpp: inline here they
    // would make every file that includes this header instantiate the variant's machinery for its ten
    // kinds (a tenth of the time a screen's header took to compile alone).
    Value();
    Value(std::nullptr_t);
    Value(bool value);
    Value(int value);
    Value(int64_t value);
    Value(uint32_t value);
    Value(double value);
    Value(std::string value);
    Value(const char* value);
    Value(kit::Data value);
    Value(kit::Date value);
    Value(kit::Array value);
    Value(kit::Dictionary value);
    // A null object is absent: it makes a Null value, not an Object one.
    Value(std::shared_ptr<kit::Object> object);
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();
    template <class T>
    requires std::is_base_of_v<kit::Object, T> Value(std::shared_ptr<T> object)
        : Value(std::static_pointer_cast<kit::Object>(std::move(object))) {}

    Type type() const;
    bool isNull() const { return type() == Type::Null; }

    // Typed reads: empty when the value is of another kind. Numbers convert between integer and real
    // (asInteger truncates a real); asBool accepts a boolean or a number (non-zero is true).
    std::optional<bool> asBool() const;
    std::optional<int64_t> asInteger() const;
    std::optional<double> asReal() const;
    const std::string* string() const;  // null when not a string
    std::optional<std::string> asString() const;
    const kit::Data* data() const;
    std::optional<kit::Date> date() const;
    const kit::Array* array() const;
    const kit::Dictionary* dictionary() const;
    std::shared_ptr<kit::Object> object() const;
    template <class T>
    std::shared_ptr<T> objectAs() const {
        return std::dynamic_pointer_cast<T>(object());
    }

    // Dictionary lookup: Null when this is not a dictionary or the key is missing.
    const Value& operator[](const std::string& key) const;

    // Deep equality of kinds and contents; objects compare by identity. Integer 1 and real 1.0 are equal.
    bool operator==(const Value& other) const;

    // A readable rendering for logs and test failures (not a file format).
    std::string description() const;

private:
    std::variant<std::monostate, bool, int64_t, double, std::string, kit::Data, kit::Date,
                 std::shared_ptr<const kit::Array>, std::shared_ptr<const kit::Dictionary>,
                 std::shared_ptr<kit::Object>>
        m_value;
};

}  // namespace kit
