/*
 * Filters a stored dictionary through the key table of the object's class and converts parsed
 * trees into such objects. Reads pass from objectForKey through the virtual valueForKey to
 * checkedValue, and setObject applies the same check before storing. Conversion descends from
 * dataObjectsWithSource, extending a path at each level, and checkPath picks the class for each
 * dictionary by that path. plainValue goes the other way, turning objects back into dictionaries.
 */
#include "app/Lumora/LMDataObject.h"

namespace tunavo {

KIT_DEFINE_CLASS(LMDataObject, "LMDataObject")

namespace {

// A leading slash becomes a component of its own, and empty parts are dropped: "/items/3" gives
// "/", "items", "3", and "/items/" gives the same as "/items". The root path "/" is the single
// component "/".
std::vector<std::string> pathComponents(const std::string& path) {
    std::vector<std::string> components;
    size_t start = 0;
    if (!path.empty() && path.front() == '/') {
        components.emplace_back("/");
        start = 1;
    }
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) components.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return components;
}

// Adds no second slash after the root: "/" and "0" give "/0", then "/0" and "image" give
// "/0/image".
std::string appendingComponent(const std::string& path, const std::string& component) {
    if (path.empty() || path.back() == '/') return path + component;
    return path + "/" + component;
}

bool hasType(const kit::Value& value, LMKeyType type) {
    switch (type) {
        case LMKeyType::Any:
            return true;
        case LMKeyType::String:
            return value.type() == kit::Value::Type::String;
        case LMKeyType::Number:
            return value.type() == kit::Value::Type::Integer || value.type() == kit::Value::Type::Real ||
                   value.type() == kit::Value::Type::Boolean;
        case LMKeyType::Dictionary:
            return value.type() == kit::Value::Type::Map || LMDataObject::dataObjectIn(value) != nullptr;
        case LMKeyType::Array:
            return value.type() == kit::Value::Type::List;
        case LMKeyType::Date:
            return value.type() == kit::Value::Type::Date;
    }
    return false;
}

}  // namespace

LMDataObject::LMDataObject(const kit::Value& source) {
    if (auto object = dataObjectIn(source)) {
        m_dataDictionary = object->m_dataDictionary;
    } else if (const kit::Dictionary* entries = source.dictionary()) {
        m_dataDictionary = *entries;
    }
}

// The base class declares nothing, so a subclass that does not override this shows no entries,
// whatever its dictionary holds.
const LMKeyTable& LMDataObject::keyTable() const {
    static const auto& none = *new LMKeyTable;  // never destroyed: the wall's thread may run during exit
    return none;
}

const LMKey* LMDataObject::declaredKey(const std::string& key) const {
    for (const LMKey& entry : keyTable()) {
        if (key == entry.name) return &entry;
    }
    return nullptr;
}

bool LMDataObject::isAllowedKey(const std::string& key) const {
    return declaredKey(key) != nullptr;
}

// Bypasses the key table, so undeclared entries and values of the wrong type can be read here. A
// missing key gives null.
kit::Value LMDataObject::directGetValueForKey(const std::string& key) const {
    auto found = m_dataDictionary.find(key);
    return found == m_dataDictionary.end() ? kit::Value() : found->second;
}

void LMDataObject::directSetValue(const kit::Value& value, const std::string& key) {
    if (value.isNull()) {
        m_dataDictionary.erase(key);
    } else {
        m_dataDictionary[key] = value;
    }
}

// An undeclared key, a missing value and a wrong type all give the same null, so callers cannot
// tell them apart.
kit::Value LMDataObject::checkedValue(const kit::Value& value, const std::string& key) const {
    const LMKey* declared = declaredKey(key);
    if (!declared || value.isNull() || !hasType(value, declared->type)) return {};
    return value;
}

kit::Value LMDataObject::valueForKey(const std::string& key) const {
    return checkedValue(directGetValueForKey(key), key);
}

// The key is tested before valueForKey is called, so a subclass override is not asked through this
// path for a key its table lacks.
kit::Value LMDataObject::objectForKey(const std::string& key) const {
    return isAllowedKey(key) ? valueForKey(key) : kit::Value();
}

void LMDataObject::setObject(const kit::Value& value, const std::string& key) {
    if (!isAllowedKey(key)) return;
    directSetValue(checkedValue(value, key), key);
}

void LMDataObject::removeObjectForKey(const std::string& key) {
    m_dataDictionary.erase(key);
}

// Goes by the table and through valueForKey, so the order is that of the declarations, and a key
// that a subclass computes counts even when nothing is stored under it.
std::vector<std::string> LMDataObject::actualKeys() const {
    std::vector<std::string> keys;
    for (const LMKey& entry : keyTable()) {
        if (!valueForKey(entry.name).isNull()) keys.emplace_back(entry.name);
    }
    return keys;
}

kit::Dictionary LMDataObject::visibleDictionary() const {
    kit::Dictionary visible;
    for (const std::string& key : actualKeys()) visible[key] = plainValue(valueForKey(key));
    return visible;
}

std::shared_ptr<LMDataObject> LMDataObject::dataObjectIn(const kit::Value& value) {
    return value.objectAs<LMDataObject>();
}

// Rebuilds arrays and dictionaries recursively, since a data object may sit at any depth; other
// values are returned as they are.
kit::Value LMDataObject::plainValue(const kit::Value& value) {
    if (auto object = dataObjectIn(value)) return kit::Value(object->visibleDictionary());
    if (const kit::Array* items = value.array()) {
        kit::Array plain;
        plain.reserve(items->size());
        for (const kit::Value& item : *items) plain.push_back(plainValue(item));
        return kit::Value(std::move(plain));
    }
    if (const kit::Dictionary* entries = value.dictionary()) {
        kit::Dictionary plain;
        for (const auto& [key, item] : *entries) plain[key] = plainValue(item);
        return kit::Value(std::move(plain));
    }
    return value;
}

LMDataObjectMaker LMDataObject::checkPath(const std::string& path, const LMMappings& mappings,
                                          bool& matched) {
    matched = false;
    const auto components = pathComponents(path);
    for (const auto& [pattern, maker] : mappings) {
        const auto wanted = pathComponents(pattern);
        if (wanted.size() != components.size()) continue;
        bool same = true;
        for (size_t i = 0; i < wanted.size() && same; ++i)
            same = wanted[i] == "*" || wanted[i] == components[i];
        if (same) {
            matched = true;
            return maker;
        }
    }
    return nullptr;
}

kit::Value LMDataObject::dataObjectsWithSource(const kit::Value& source,
                                               const std::optional<LMMappings>& mappings,
                                               LMDataObjectMaker receiver) {
    const bool isArray = source.type() == kit::Value::Type::List;
    const bool isDictionary = source.type() == kit::Value::Type::Map;
    if (!isArray && !isDictionary) return {};
    LMMappings table = mappings.value_or(LMMappings{});
    if (receiver) table.emplace_back(isArray ? "/*" : "/", receiver);
    return dataObjectsWithObject(source, table, "/");
}

kit::Value LMDataObject::dataObjectsWithObject(const kit::Value& object, const LMMappings& mappings,
                                               const std::string& path) {
    if (object.isNull()) return {};
    if (const kit::Array* items = object.array()) {
        kit::Array converted;
        converted.reserve(items->size());
        // Null elements are kept, so positions do not shift; in a plain dictionary, by contrast,
        // null entries are dropped.
        for (size_t index = 0; index < items->size(); ++index)
            converted.push_back(dataObjectsWithObject((*items)[index], mappings,
                                                      appendingComponent(path, std::to_string(index))));
        return kit::Value(std::move(converted));
    }
    const kit::Dictionary* entries = object.dictionary();
    if (!entries) return object;  // strings, numbers, data objects stay as they are

    bool matched = false;
    LMDataObjectMaker maker = checkPath(path, mappings, matched);
    if (!maker) {
        kit::Dictionary converted;
        for (const auto& [key, value] : *entries) {
            kit::Value item = dataObjectsWithObject(value, mappings, appendingComponent(path, key));
            if (!item.isNull()) converted[key] = std::move(item);
        }
        return kit::Value(std::move(converted));
    }
    // Two instances are made: source wraps the raw dictionary to read it through the class's
    // table, and result receives the converted values. With just "title" declared as a string,
    // {"title": "A", "extra": 1} yields a result holding "title" alone. A nested dictionary that
    // became a data object still passes setObject, because the Dictionary type accepts both.
    std::shared_ptr<LMDataObject> result = maker(kit::Value(kit::Dictionary{}));
    std::shared_ptr<LMDataObject> source = maker(object);
    for (const std::string& key : source->actualKeys()) {
        result->setObject(
            dataObjectsWithObject(source->valueForKey(key), mappings, appendingComponent(path, key)), key);
    }
    return kit::Value(result);
}

}  // namespace tunavo
