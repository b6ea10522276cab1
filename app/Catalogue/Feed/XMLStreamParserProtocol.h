// The client's side of an XMLStreamParser: it supplies the stream and hears of the document, the progress
// and the failures of the read. Held weakly by the parser. getStream is called on the thread that starts
// the read; everything else arrives on the reading worker thread. Each call names the parser it comes
// from, so that a client with several reads over time can tell the current one from an older one.
#pragma once

#include <memory>
#include <optional>

#include "kit/base/Error.h"
#include "kit/foundation/system/InputStream.h"

namespace tunavo {

class XMLStreamParser;

class XMLStreamParserProtocol {
public:
    virtual ~XMLStreamParserProtocol() = default;
    // The stream to read; null when there is none (the read then fails at once).
    virtual std::shared_ptr<kit::InputStream> getStream(XMLStreamParser& parser) = 0;
    // A failure, with the error when there is one.
    virtual void parseError(XMLStreamParser& parser, const std::optional<kit::Error>& error) = 0;
    virtual void startParsingDocument(XMLStreamParser&) {}
    virtual void endParsingDocument(XMLStreamParser&) {}
    virtual void updateProgress(XMLStreamParser&, float) {}
};

}  // namespace tunavo
