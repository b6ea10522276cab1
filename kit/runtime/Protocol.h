// Protocol descriptions: a named protocol lists its operations with their type encodings, each required or
// optional and instance or class side, as the platform's runtime describes them. Defined once, found by
// name, alive for the whole program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit::runtime {

struct MethodDescription {
    std::string selector;
    std::string types;  // the platform's type encoding, e.g. "v16@0:8"
    bool required = false;
    bool instance = true;
};

class Protocol {
public:
    static const Protocol& define(std::string name, std::vector<MethodDescription> methods);
    static const Protocol* named(std::string_view name);

    const std::string& name() const { return m_name; }
    // The description of the selector on the given side, as the runtime's protocol query answers it.
    std::optional<MethodDescription> methodDescription(std::string_view selector, bool required,
                                                       bool instance) const;

private:
    Protocol(std::string name, std::vector<MethodDescription> methods);
    std::string m_name;
    std::vector<MethodDescription> m_methods;
};

}  // namespace kit::runtime
