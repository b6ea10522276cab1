/*
 * Finds a selector's type encoding by asking the protocol about each kind of declaration in a
 * fixed order and stopping at the first hit.
 */
#include "app/Promotion/ORNProtocolDescription.h"

#include <array>

#include "kit/runtime/Class.h"

namespace tunavo {

namespace {

// The pair of flags that methodDescription takes to select one kind of declaration.
struct Side {
    bool required;
    bool instance;
};
// Optional before required, instance before class: the first declaration found wins.
constexpr std::array<Side, 4> SearchOrder{{{false, true}, {true, true}, {false, false}, {true, false}}};

}  // namespace

KIT_DEFINE_CLASS(ORNProtocolDescription, "ORNProtocolDescription")

ORNProtocolDescription::ORNProtocolDescription(const kit::runtime::Protocol* protocol)
    : m_protocol(protocol) {}

std::shared_ptr<ORNProtocolDescription> ORNProtocolDescription::descriptionForProtocol(
    const kit::runtime::Protocol* protocol) {
    return create(protocol);
}

std::optional<std::string> ORNProtocolDescription::objcTypesCodeForProtocolSelector(
    std::string_view selector) const {
    if (!m_protocol) return std::nullopt;
    // A selector declared both as a required instance and an optional class operation yields the
    // instance encoding, because {true, true} is tried before {false, false}.
    for (const Side& side : SearchOrder)
        if (auto method = m_protocol->methodDescription(selector, side.required, side.instance))
            return method->types;
    return std::nullopt;
}

}  // namespace tunavo
