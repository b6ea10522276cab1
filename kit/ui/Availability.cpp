/*
 * Tells whether the device runs at least a given system version, by comparing the dotted parts as
 * numbers, so "10.0" counts as later than "9.3".
 */
#include "kit/ui/Availability.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "kit/foundation/system/Device.h"

namespace kit::ui {
namespace {
std::vector<int> parts(const std::string& version) {
    std::vector<int> result;
    std::stringstream stream(version);
    for (std::string part; std::getline(stream, part, '.');) result.push_back(std::atoi(part.c_str()));
    return result;
}
}  // namespace

bool systemVersionAtLeast(const std::string& version) {
    auto current = parts(kit::Device::current().systemVersion());
    auto wanted = parts(version);
    // The shorter list is padded with zeros; otherwise "8" would compare as less than "8.0".
    size_t count = std::max(current.size(), wanted.size());
    current.resize(count, 0);
    wanted.resize(count, 0);
    return current >= wanted;
}

}  // namespace kit::ui
