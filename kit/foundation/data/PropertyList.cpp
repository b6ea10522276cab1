/*
 * Turns property-list bytes into a Value and back through a temporary libplist tree; the first
 * step that fails ends the call with its error.
 */
#include "kit/foundation/data/PropertyList.h"

#include "kit/foundation/data/PlistTree.h"
#include "kit/foundation/system/FileManager.h"

namespace kit {

ErrorOr<Value> PropertyList::read(const Data& bytes) {
    KIT_TRY(auto tree, PlistTree::parse(bytes));
    return PlistTree::toValue(tree.get());
}

ErrorOr<Value> PropertyList::readFile(const std::string& path) {
    KIT_TRY(auto bytes, FileManager::readFile(path));
    auto value = read(bytes);
    // Parsing sees only bytes, so the path is added here.
    if (!value) value.error().description += " (" + path + ")";
    return value;
}

ErrorOr<Data> PropertyList::write(const Value& value, Format format) {
    KIT_TRY(auto tree, PlistTree::fromValue(value));
    return tree.serialise(format);
}

}  // namespace kit
