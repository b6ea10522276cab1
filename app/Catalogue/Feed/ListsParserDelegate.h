// What the feed reader tells its client (the application delegate), held weakly by the reader. parseError,
// startParsingDocument and endParsingDocument arrive on the reading worker thread; updateProgress on the
// main thread while the worker waits for it to return, so it must not block on the worker. updateProgress
// is optional: a delegate that does not implement it answers empty (the default), and the reader then stops
// handing the progress of that read to the main thread.
#pragma once

#include <optional>
#include <variant>

#include "kit/base/Error.h"

namespace tunavo {

class ListsParserDelegate {
public:
    virtual ~ListsParserDelegate() = default;
    // The read failed: the reader's own error ("TNVListsParserErrorDomain") or the one it met.
    virtual void parseError(const kit::Error& error) = 0;
    virtual void startParsingDocument() {}
    // The element "root" has ended: the catalogue is complete.
    virtual void endParsingDocument() {}
    // The share of the feed read so far (0 while its length is unknown). An implementation answers
    // std::monostate{}; empty means "not implemented".
    virtual std::optional<std::monostate> updateProgress(float) { return std::nullopt; }
};

}  // namespace tunavo
