// Looks up the type encoding a protocol declares for a selector, on any side of the protocol. Made by
// descriptionForProtocol and owned by its caller; the protocol itself lives for the whole program and is
// not owned. Runs on the caller's thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/runtime/Object.h"
#include "kit/runtime/Protocol.h"

namespace tunavo {

class ORNProtocolDescription : public kit::Object {
    KIT_OBJECT(ORNProtocolDescription, kit::Object)
public:
    static std::shared_ptr<ORNProtocolDescription> descriptionForProtocol(
        const kit::runtime::Protocol* protocol);

    const kit::runtime::Protocol* protocol() const { return m_protocol; }
    void setProtocol(const kit::runtime::Protocol* protocol) { m_protocol = protocol; }

    // The type encoding of the first declaration found, in the order: optional instance, required
    // instance, optional class, required class operation. None without a protocol or a declaration.
    std::optional<std::string> objcTypesCodeForProtocolSelector(std::string_view selector) const;

private:
    explicit ORNProtocolDescription(const kit::runtime::Protocol* protocol);  // initWithProtocol

    const kit::runtime::Protocol* m_protocol;
};

}  // namespace tunavo
