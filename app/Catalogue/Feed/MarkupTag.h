// The element names of the catalogue feed. Constants only; any thread.
#pragma once

namespace tunavo {

class MarkupTag {
public:
    static constexpr const char* kRoot() { return "root"; }
    static constexpr const char* kCategory() { return "c"; }
    static constexpr const char* kType() { return "t"; }
    static constexpr const char* kSound() { return "s"; }
};

}  // namespace tunavo
