// An element's attributes: name and value pairs in one flat array ordered by name, so a start tag costs one
// allocation for the array (and one per value too long to sit inside its string) rather than a tree node per
// attribute. A name occurs at most once; setting it again replaces its value. Lookups take any string-like
// name without making a string of it.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunavo {

class XMLAttributes {
public:
    using value_type = std::pair<std::string, std::string>;
    using const_iterator = std::vector<value_type>::const_iterator;

    XMLAttributes() = default;
    XMLAttributes(std::initializer_list<value_type> pairs) {
        m_pairs.reserve(pairs.size());
        for (const auto& [name, value] : pairs) set(name, value);
    }

    void reserve(size_t count) { m_pairs.reserve(count); }
    // Adds the attribute, or replaces the value of the one of that name.
    void set(std::string_view name, std::string value) {
        auto at = lowerBound(name);
        if (at != m_pairs.end() && at->first == name) {
            at->second = std::move(value);
        } else {
            m_pairs.emplace(at, std::string(name), std::move(value));
        }
    }

    // The value of the attribute of that name, or null.
    const std::string* value(std::string_view name) const {
        auto at = lowerBound(name);
        return at != m_pairs.end() && at->first == name ? &at->second : nullptr;
    }
    const_iterator find(std::string_view name) const {
        auto at = lowerBound(name);
        return at != m_pairs.end() && at->first == name ? at : m_pairs.end();
    }
    const std::string& at(std::string_view name) const {
        if (const std::string* found = value(name)) return *found;
        throw std::out_of_range("no attribute " + std::string(name));
    }
    bool contains(std::string_view name) const { return value(name) != nullptr; }

    const_iterator begin() const { return m_pairs.begin(); }
    const_iterator end() const { return m_pairs.end(); }
    size_t size() const { return m_pairs.size(); }
    bool empty() const { return m_pairs.empty(); }
    bool operator==(const XMLAttributes&) const = default;

private:
    std::vector<value_type>::iterator lowerBound(std::string_view name) {
        return std::lower_bound(
            m_pairs.begin(), m_pairs.end(), name,
            [](const value_type& pair, std::string_view key) { return pair.first < key; });
    }
    const_iterator lowerBound(std::string_view name) const {
        return std::lower_bound(
            m_pairs.begin(), m_pairs.end(), name,
            [](const value_type& pair, std::string_view key) { return pair.first < key; });
    }

    std::vector<value_type> m_pairs;
};

}  // namespace tunavo
