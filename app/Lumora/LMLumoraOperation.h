// The base of every concrete operation of the wall: holds an application background task from its
// creation on (also while it waits in a queue) and marks every request with the application's SDK key.
// Concrete operations are made through create(), which takes the background task once the operation is
// owned.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/Lumora/LMBaseWebserviceOperation.h"
#include "kit/foundation/data/Date.h"

namespace tunavo {

inline constexpr const char* LMApplicationCodeHeader = "LMAPPLICATIONCODE";
inline constexpr const char* LMHTTPDateFormat = "EEE',' dd MMM yyyy HH':'mm':'ss 'GMT'";

class LMLumoraOperation : public LMBaseWebserviceOperation {
public:
    std::optional<kit::HttpRequest> makeURLRequest() override;

protected:
    LMLumoraOperation() = default;

    template <class T, class... A>
    static std::shared_ptr<T> makeOperation(A&&... args) {
        std::shared_ptr<T> operation(new T(std::forward<A>(args)...));
        operation->executeAsBackgroundTaskWithExpirationHandler(nullptr);
        return operation;
    }
};

// The date of a response's "Last-Modified" header; empty when absent or not in the HTTP date form.
std::optional<kit::Date> lmLastModifiedDate(const kit::HttpResponse& response);
// The date in the HTTP date form ("Tue, 15 Nov 1994 08:12:31 GMT").
std::string lmHTTPDateString(kit::Date date);
// The URL with its scheme replaced (as many leading characters as the old scheme is long).
std::optional<kit::Url> lmUrlByReplacingSchemeWithScheme(const kit::Url& url, const std::string& scheme);
// Percent-escapes everything but letters, digits and "-._~" (UTF-8 byte by byte); and back.
std::string lmUTF8EscapeEncodedString(const std::string& text);
std::optional<std::string> lmUTF8EscapeDecodedString(const std::string& text);

}  // namespace tunavo
