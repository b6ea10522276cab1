// What the feed reader tells its client (the application delegate), held weakly by the reader. parseError,
// startParsingDocument and endParsingDocument arrive on the reading worker thread; updateProgress on the
// main thread while the worker waits for it to return, so it must not block on the worker.
#pragma once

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
    // The share of the feed read so far (0 while its length is unknown).
    virtual void updateProgress(float) {}
};

}  // namespace tunavo
