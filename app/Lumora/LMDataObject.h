// The wall's model base: a dictionary that keeps whatever it was made from (dataDictionary) but shows only
// the keys its class declares, each with a value of the declared type. Subclasses list their keys in a
// table; readers see them through objectForKey and the typed accessors, and the object archives as the
// plain dictionary of its visible entries. dataObjectsWithSource turns a parsed JSON tree into such
// objects by path patterns. No lock: built on one thread, then only read.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/foundation/data/Value.h"
#include "kit/runtime/Object.h"

namespace tunavo {

// "Number" takes integers, reals and booleans (JSON booleans read as numbers on the platform);
// "Dictionary" takes a dictionary or any data object; "Any" takes every value.
enum class LMKeyType { Any, String, Number, Dictionary, Array, Date };

struct LMKey {
    const char* name;
    LMKeyType type;
};
using LMKeyTable = std::vector<LMKey>;

class LMDataObject;
// Makes an instance of one data-object class from a dictionary value (initWithDictionary:).
using LMDataObjectMaker = std::shared_ptr<LMDataObject> (*)(const kit::Value& source);
// Path patterns to classes, tried in order; a null maker stands for a plain dictionary.
using LMMappings = std::vector<std::pair<std::string, LMDataObjectMaker>>;

class LMDataObject : public kit::Object {
    KIT_OBJECT(LMDataObject, kit::Object)

public:
    template <class T>
    static std::shared_ptr<LMDataObject> makerOf(const kit::Value& source) {
        return T::create(source);
    }

    // The declared keys of the object's own class.
    virtual const LMKeyTable& keyTable() const;
    bool isAllowedKey(const std::string& key) const;

    const kit::Dictionary& dataDictionary() const { return m_dataDictionary; }
    kit::Value directGetValueForKey(const std::string& key) const;
    void directSetValue(const kit::Value& value, const std::string& key);  // null removes
    // The value when the key is declared and the value has its type; otherwise null.
    kit::Value checkedValue(const kit::Value& value, const std::string& key) const;

    // Dictionary behaviour: declared keys only; a value of the wrong type removes the stored one.
    kit::Value objectForKey(const std::string& key) const;
    void setObject(const kit::Value& value, const std::string& key);
    void removeObjectForKey(const std::string& key);
    std::vector<std::string> actualKeys() const;
    size_t count() const { return actualKeys().size(); }
    // The visible entries as a plain dictionary, nested data objects too: what an archive holds.
    kit::Dictionary visibleDictionary() const;
    bool isEqual(const LMDataObject& other) const { return visibleDictionary() == other.visibleDictionary(); }

    // Conversion of a parsed tree. With a maker (the receiving subclass) the mappings gain "/*" for an
    // array source or "/" for a dictionary source. A source that is neither gives null.
    static kit::Value dataObjectsWithSource(const kit::Value& source,
                                            const std::optional<LMMappings>& mappings,
                                            LMDataObjectMaker receiver = nullptr);
    static kit::Value dataObjectsWithObject(const kit::Value& object, const LMMappings& mappings,
                                            const std::string& path);
    static LMDataObjectMaker checkPath(const std::string& path, const LMMappings& mappings, bool& matched);

    // Any value with its data objects replaced by their visible dictionaries (for archives and logs).
    static kit::Value plainValue(const kit::Value& value);
    // The data object a value holds, or null.
    static std::shared_ptr<LMDataObject> dataObjectIn(const kit::Value& value);

protected:
    LMDataObject() = default;
    // initWithDictionary: a data object's raw entries, a dictionary's entries, or nothing.
    explicit LMDataObject(const kit::Value& source);

    // The getter of a declared key; subclasses compute or convert some keys here.
    virtual kit::Value valueForKey(const std::string& key) const;
    const LMKey* declaredKey(const std::string& key) const;

    // Typed reads of declared keys for the subclasses' accessors.
    std::optional<std::string> stringValue(const std::string& key) const {
        return objectForKey(key).asString();
    }

    mutable kit::Dictionary m_dataDictionary;
};

}  // namespace tunavo

// In a data-object subclass's body: its own key table (never destroyed: the wall's thread reads data
// objects and may still run while the process exits).
#define LM_DATA_OBJECT_KEYS(...)                                           \
public:                                                                    \
    const ::tunavo::LMKeyTable& keyTable() const override {                \
        static const auto& table = *new ::tunavo::LMKeyTable{__VA_ARGS__}; \
        return table;                                                      \
    }                                                                      \
                                                                           \
private:
