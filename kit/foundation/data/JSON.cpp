/*
 * Converts between JSON text and Values. Reading lets nlohmann's SAX parser drive a builder that
 * keeps a stack of open containers; a finished value goes into the container on top, or becomes
 * the result when the stack is empty, and a callback that returns false stops the parse. Writing
 * recurses over the Value to build a library tree, refusing what JSON cannot hold, and then dumps
 * it. The path carried down the recursion serves only the error messages.
 */
#include "kit/foundation/data/JSON.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "kit/foundation/data/PlistTree.h"

namespace kit {

namespace {

using Json = nlohmann::json;

// Builds Values straight from the parser's events, so that integers and reals keep their kinds and nesting
// is bounded before it can exhaust the stack.
class ValueBuilder : public nlohmann::json_sax<Json> {
public:
    std::optional<Value> result;
    std::string failure;

    bool null() override { return add(Value()); }
    bool boolean(bool value) override { return add(Value(value)); }
    bool number_integer(number_integer_t value) override { return add(Value(int64_t{value})); }
    bool number_unsigned(number_unsigned_t value) override {
        // Beyond the signed range an integer can only be kept approximately.
        if (value > static_cast<number_unsigned_t>(INT64_MAX)) return add(Value(static_cast<double>(value)));
        // 9223372036854775807 still passes as an integer; 9223372036854775808 has already become a
        // real.
        return add(Value(static_cast<int64_t>(value)));
    }
    bool number_float(number_float_t value, const string_t&) override { return add(Value(value)); }
    bool string(string_t& value) override { return add(Value(std::move(value))); }
    bool binary(binary_t&) override { return refuse("binary values are not JSON"); }

    bool start_object(std::size_t) override { return open(Container{.isObject = true}); }
    bool key(string_t& value) override {
        // The key waits in its own container until `add` gets the value, so keys of objects nested
        // in that value cannot overwrite it.
        m_stack.back().pendingKey = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Container{.isObject = false}); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& error) override {
        failure = "malformed JSON at byte " + std::to_string(position) + ": " + error.what();
        return false;
    }

private:
    // isObject decides which half is used: entries with pendingKey, or items.
    struct Container {
        bool isObject = false;
        Array items;
        Dictionary entries;
        std::string pendingKey;
    };

    bool refuse(std::string why) {
        failure = std::move(why);
        return false;
    }

    bool open(Container container) {
        // Checked before the push, so at most MaxDepth containers are open at once.
        if (m_stack.size() >= static_cast<size_t>(PlistTree::MaxDepth))
            return refuse("JSON is nested too deeply");
        m_stack.push_back(std::move(container));
        return true;
    }

    bool close() {
        // The container must leave the stack before `add` runs, or it would be added to itself
        // rather than to its parent. For [[1]] the inner array closes into the outer one, and the
        // outer one, with the stack then empty, becomes the result.
        Container done = std::move(m_stack.back());
        m_stack.pop_back();
        return add(done.isObject ? Value(std::move(done.entries)) : Value(std::move(done.items)));
    }

    bool add(Value value) {
        if (m_stack.empty()) {
            result = std::move(value);
            return true;
        }
        Container& top = m_stack.back();
        if (top.isObject) {
            // A repeated key keeps its last value: {"a":1,"a":2} gives 2 for a.
            top.entries.insert_or_assign(std::move(top.pendingKey), std::move(value));
        } else {
            top.items.push_back(std::move(value));
        }
        return true;
    }

    std::vector<Container> m_stack;
};

std::unexpected<Error> jsonWriteError(const std::string& path, const std::string& why) {
    const std::string where = path.empty() ? "the top level" : "\"" + path + "\"";
    return fail(JSON::ErrorDomain, JSON::WriteError,
                "The JSON text cannot be written: " + why + " at " + where);
}

ErrorOr<Json> toJson(const Value& value, int depth, const std::string& path) {
    if (depth > PlistTree::MaxDepth) return jsonWriteError(path, "nesting is too deep");
    switch (value.type()) {
        case Value::Type::Null:
            return Json(nullptr);
        case Value::Type::Boolean:
            return Json(*value.asBool());
        case Value::Type::Integer:
            return Json(*value.asInteger());
        case Value::Type::Real: {
            const double real = *value.asReal();
            // The library would dump a NaN or an infinity as null, so it is refused here.
            if (!std::isfinite(real)) return jsonWriteError(path, "a number is not finite");
            return Json(real);
        }
        case Value::Type::String: {
            // dump throws on invalid UTF-8 by default; checking first turns that into an error
            // result with a path.
            if (!isValidUtf8(*value.string())) return jsonWriteError(path, "a string is not valid UTF-8");
            return Json(*value.string());
        }
        case Value::Type::List: {
            Json array = Json::array();
            const Array& items = *value.array();
            for (size_t i = 0; i < items.size(); ++i) {
                // The first child that fails ends the whole conversion; its error already names
                // its place.
                KIT_TRY(Json item,
                        toJson(items[i], depth + 1, PlistTree::childPath(path, std::to_string(i))));
                array.push_back(std::move(item));
            }
            return array;
        }
        case Value::Type::Map: {
            Json object = Json::object();
            for (const auto& [key, item] : *value.dictionary()) {
                if (!isValidUtf8(key))
                    return jsonWriteError(PlistTree::childPath(path, key), "a key is not valid UTF-8");
                KIT_TRY(Json converted, toJson(item, depth + 1, PlistTree::childPath(path, key)));
                object[key] = std::move(converted);
            }
            return object;
        }
        case Value::Type::Bytes:
            return jsonWriteError(path, "data has no JSON form");
        case Value::Type::Date:
            return jsonWriteError(path, "a date has no JSON form");
        case Value::Type::Object:
            return jsonWriteError(path, "an object has no JSON form");
    }
    return jsonWriteError(path, "unknown value");
}

// Shared by both parse overloads. The parser runs in strict mode, so text left after the first
// complete value is an error too.
template <class Input>
ErrorOr<Value> parseInput(Input&& input, bool allowFragments) {
    ValueBuilder builder;
    const bool parsed =
        Json::sax_parse(std::forward<Input>(input), &builder, nlohmann::detail::input_format_t::json,
                        /*strict=*/true, /*ignore_comments=*/false);
    if (!parsed || !builder.result) {
        // `failure` is filled by parse_error or `refuse`; the general message covers a stop that
        // left none.
        return fail(JSON::ErrorDomain, JSON::ReadError,
                    builder.failure.empty() ? std::string("malformed JSON") : builder.failure);
    }
    const Value::Type type = builder.result->type();
    // Tested after the parse, so a lone 5 is read in full and then refused unless fragments are
    // allowed, while broken text is reported as malformed either way.
    if (!allowFragments && type != Value::Type::List && type != Value::Type::Map) {
        return fail(JSON::ErrorDomain, JSON::ReadError,
                    "the top level of the JSON text is not an object or an array");
    }
    return std::move(*builder.result);
}

}  // namespace

ErrorOr<Value> JSON::parse(const std::string& text, bool allowFragments) {
    return parseInput(text, allowFragments);
}

ErrorOr<Value> JSON::parse(const Data& bytes, bool allowFragments) {
    return parseInput(bytes, allowFragments);
}

ErrorOr<std::string> JSON::write(const Value& value) {
    KIT_TRY(auto json, toJson(value, 0, ""));
    // toJson has checked strings and keys, so dump meets no invalid UTF-8.
    return json.dump();
}

}  // namespace kit
