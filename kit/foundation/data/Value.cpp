/*
 * Implements a variant that holds one property-list value or an object, with kind tests, number
 * conversions, equality and a text form for logs. Arrays and dictionaries sit behind shared
 * pointers to const data, so a copy of a Value shares them without being able to change them.
 * Accessors give nullopt or a null pointer when the kind does not fit, and equality and
 * description work down through nested values.
 */
#include "kit/foundation/data/Value.h"

#include <cmath>
#include <cstdio>

#include "kit/base/Log.h"

namespace kit {

namespace {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
// Spelled out for compilers without class template argument deduction for aggregates (clang 16).
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

// An integer and a real are equal only when the real holds exactly that integer; converting the integer to
// a double instead would call 2^53 + 1 equal to 2^53.
bool integerEqualsReal(int64_t integer, double real) {
    if (!std::isfinite(real) || std::trunc(real) != real) return false;
    // Casting a real outside the int64_t range is undefined, so the range is tested first. The
    // upper bound is excluded because 2^63 is one more than the largest int64_t; -2^63 itself
    // fits.
    if (real < -9223372036854775808.0 || real >= 9223372036854775808.0) return false;
    return static_cast<int64_t>(real) == integer;
}

// Escapes only quotes and backslashes: a"b comes out as "a\"b", while a line break passes through
// unchanged.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Groups four bytes at a time: 01 02 03 04 05 comes out as <01020304 05>, and no bytes as <>.
std::string hexOf(const Data& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "<";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 4 == 0) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out + ">";
}

}  // namespace

Value::Value() = default;
Value::Value(std::nullptr_t) {}
Value::Value(bool value) : m_value(value) {}
// Without this overload a plain int would be ambiguous between the bool, int64_t and double
// constructors.
Value::Value(int value) : m_value(int64_t{value}) {}
Value::Value(int64_t value) : m_value(value) {}
Value::Value(uint32_t value) : m_value(int64_t{value}) {}
Value::Value(double value) : m_value(value) {}
Value::Value(std::string value) : m_value(std::move(value)) {}
// Without this overload a literal would turn into a bool, since pointer to bool is a built-in
// conversion and std::string a user-defined one. The pointer must not be null.
Value::Value(const char* value) : m_value(std::string(value)) {}
Value::Value(kit::Data value) : m_value(std::move(value)) {}
Value::Value(kit::Date value) : m_value(value) {}
Value::Value(kit::Array value) : m_value(std::make_shared<const kit::Array>(std::move(value))) {}
Value::Value(kit::Dictionary value) : m_value(std::make_shared<const kit::Dictionary>(std::move(value))) {}
// A null pointer leaves the Value null instead of an Object holding nothing.
Value::Value(std::shared_ptr<kit::Object> object) {
    if (object) m_value = std::move(object);
}
Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

Value::Type Value::type() const {
    return std::visit(Overloaded{
                          [](std::monostate) { return Type::Null; },
                          [](bool) { return Type::Boolean; },
                          [](int64_t) { return Type::Integer; },
                          [](double) { return Type::Real; },
                          [](const std::string&) { return Type::String; },
                          [](const kit::Data&) { return Type::Bytes; },
                          [](const kit::Date&) { return Type::Date; },
                          [](const std::shared_ptr<const kit::Array>&) { return Type::List; },
                          [](const std::shared_ptr<const kit::Dictionary>&) { return Type::Map; },
                          [](const std::shared_ptr<kit::Object>&) { return Type::Object; },
                      },
                      m_value);
}

// A nonzero number is true, NaN included; text is not interpreted, so the string "true" gives
// nullopt.
std::optional<bool> Value::asBool() const {
    if (auto* b = std::get_if<bool>(&m_value)) return *b;
    if (auto* i = std::get_if<int64_t>(&m_value)) return *i != 0;
    if (auto* d = std::get_if<double>(&m_value)) return *d != 0.0;
    return std::nullopt;
}

// Truncates toward zero: 2.9 gives 2 and -2.9 gives -2. A boolean gives nullopt, so callers
// wanting 0 or 1 must convert it themselves.
std::optional<int64_t> Value::asInteger() const {
    if (auto* i = std::get_if<int64_t>(&m_value)) return *i;
    if (auto* d = std::get_if<double>(&m_value)) {
        // Truncation of a real outside the integer range (or NaN) has no meaningful answer.
        if (!std::isfinite(*d) || *d < -9223372036854775808.0 || *d >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<double> Value::asReal() const {
    if (auto* d = std::get_if<double>(&m_value)) return *d;
    // Beyond 2^53 this may round: 9007199254740993 becomes 9007199254740992.0.
    if (auto* i = std::get_if<int64_t>(&m_value)) return static_cast<double>(*i);
    return std::nullopt;
}

const std::string* Value::string() const {
    return std::get_if<std::string>(&m_value);
}

std::optional<std::string> Value::asString() const {
    if (auto* s = string()) return *s;
    return std::nullopt;
}

const kit::Data* Value::data() const {
    return std::get_if<kit::Data>(&m_value);
}

std::optional<kit::Date> Value::date() const {
    if (auto* d = std::get_if<kit::Date>(&m_value)) return *d;
    return std::nullopt;
}

// The pointer stays valid while some Value still shares this array; assigning to this one may free
// it.
const kit::Array* Value::array() const {
    if (auto* a = std::get_if<std::shared_ptr<const kit::Array>>(&m_value)) return a->get();
    return nullptr;
}

const kit::Dictionary* Value::dictionary() const {
    if (auto* d = std::get_if<std::shared_ptr<const kit::Dictionary>>(&m_value)) return d->get();
    return nullptr;
}

std::shared_ptr<kit::Object> Value::object() const {
    if (auto* o = std::get_if<std::shared_ptr<kit::Object>>(&m_value)) return *o;
    return nullptr;
}

const Value& Value::operator[](const std::string& key) const {
    // One lasting null serves wrong kinds and missing keys, so lookups chain without checks:
    // v["a"]["b"] gives null when "a" is missing. A key that holds null looks the same.
    static const Value null;
    const kit::Dictionary* dict = dictionary();
    if (!dict) return null;
    auto it = dict->find(key);
    return it == dict->end() ? null : it->second;
}

bool Value::operator==(const Value& other) const {
    const Type mine = type();
    const Type theirs = other.type();
    if (mine == Type::Integer && theirs == Type::Real) {
        return integerEqualsReal(std::get<int64_t>(m_value), std::get<double>(other.m_value));
    }
    if (mine == Type::Real && theirs == Type::Integer) return other == *this;
    // Booleans do not equal numbers: true and 1 differ.
    if (mine != theirs) return false;
    switch (mine) {
        case Type::List: {
            const kit::Array* a = array();
            const kit::Array* b = other.array();
            // The variant's own comparison would compare the pointers, making equal lists in
            // separate storage differ. Shared storage counts as equal without a look inside, so a
            // list holding NaN equals its own copy though NaN does not equal itself.
            return a == b || *a == *b;
        }
        case Type::Map: {
            const kit::Dictionary* a = dictionary();
            const kit::Dictionary* b = other.dictionary();
            return a == b || *a == *b;
        }
        default:
            // Objects compare by identity here, as shared pointers do.
            return m_value == other.m_value;
    }
}

std::string Value::description() const {
    return std::visit(
        Overloaded{
            [](std::monostate) -> std::string { return "null"; },
            [](bool b) -> std::string { return b ? "true" : "false"; },
            [](int64_t i) -> std::string { return std::to_string(i); },
            [](double d) -> std::string {
                // A whole real shows its point, so that logs tell 3.0 from the integer 3.
                std::string text = kit::format("%.17g", d);
                // Seventeen significant digits keep different doubles apart, so 0.1 shows as
                // 0.10000000000000001. Text with a point or an exponent stays as it is: 1e+20 gets
                // no ".0".
                return std::isfinite(d) && text.find_first_of(".en") == std::string::npos ? text + ".0"
                                                                                          : text;
            },
            [](const std::string& s) -> std::string { return quoted(s); },
            [](const kit::Data& d) -> std::string { return hexOf(d); },
            [](const kit::Date& d) -> std::string { return kit::format("date(%.3f)", d.sinceEpoch); },
            [](const std::shared_ptr<const kit::Array>& a) -> std::string {
                std::string out = "(";
                for (size_t i = 0; i < a->size(); ++i) out += (i ? ", " : "") + (*a)[i].description();
                return out + ")";
            },
            [](const std::shared_ptr<const kit::Dictionary>& d) -> std::string {
                std::string out = "{";
                bool first = true;
                for (const auto& [key, value] : *d) {
                    out += (first ? "" : "; ") + quoted(key) + " = " + value.description();
                    first = false;
                }
                return out + "}";
            },
            [](const std::shared_ptr<kit::Object>& o) -> std::string {
                // The pointer can be empty although the constructor turns null away: moving from a
                // Value leaves it the Object kind with nothing in it.
                return o ? o->description() : std::string("null object");
            },
        },
        m_value);
}

}  // namespace kit
