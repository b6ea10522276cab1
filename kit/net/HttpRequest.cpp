/*
 * Edits the ordered field list that HttpTransfer later turns into header lines, one per pair.
 */
#include "kit/net/HttpRequest.h"

#include <strings.h>

namespace kit {

void HttpRequest::setHeaderField(const std::string& name, std::string value) {
    for (auto& field : headerFields) {
        if (::strcasecmp(field.first.c_str(), name.c_str()) == 0) {
            // Only the value changes: the name keeps its first spelling and place.
            field.second = std::move(value);
            return;
        }
    }
    headerFields.emplace_back(name, std::move(value));
}

}  // namespace kit
