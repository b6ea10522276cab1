// The header of an HTTP response: status code, status line and fields, looked up without regard to the
// case of their names. Immutable once made, shared by whoever reads it; any thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/foundation/data/Value.h"
#include "kit/runtime/Object.h"

namespace kit {

class HttpResponse final : public Object {
    KIT_OBJECT(HttpResponse, Object)

public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    int statusCode() const { return m_statusCode; }
    const std::string& statusLine() const { return m_statusLine; }  // "HTTP/1.1 200 OK"
    // The field's value; the first one when the response repeats the name.
    std::optional<std::string> headerField(const std::string& name) const;
    const Fields& allHeaderFields() const { return m_fields; }
    // The fields as a dictionary (names as the server wrote them), for property lookups.
    Dictionary headerDictionary() const;
    // "Content-Length" as a number; absent when missing or not a number.
    std::optional<int64_t> expectedContentLength() const;

protected:
    HttpResponse(int statusCode, std::string statusLine, Fields fields)
        : m_statusCode(statusCode), m_statusLine(std::move(statusLine)), m_fields(std::move(fields)) {}

private:
    int m_statusCode;
    std::string m_statusLine;
    Fields m_fields;
};

}  // namespace kit
