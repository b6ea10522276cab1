#include "kit/foundation/data/PropertyList.h"

#include "kit/foundation/data/PlistTree.h"
#include "kit/foundation/system/FileManager.h"

namespace kit {

ErrorOr<Value> PropertyList::read(const Data& bytes) {
    auto tree = PlistTree::parse(bytes);
    if (!tree) return std::unexpected(tree.error());
    return PlistTree::toValue(tree->get());
}

ErrorOr<Value> PropertyList::readFile(const std::string& path) {
    auto bytes = FileManager::readFile(path);
    if (!bytes) return std::unexpected(bytes.error());
    auto value = read(*bytes);
    if (!value) value.error().description += " (" + path + ")";
    return value;
}

ErrorOr<Data> PropertyList::write(const Value& value, Format format) {
    auto tree = PlistTree::fromValue(value);
    if (!tree) return std::unexpected(tree.error());
    return tree->serialise(format);
}

}  // namespace kit
