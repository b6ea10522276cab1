// An element's attributes: name and value pairs in one flat array, visited in the order of their names,
// rather than a tree node per attribute. A name occurs at most once; setting it again replaces its value.
// Lookups take any string-like name without making a string of it.
//
// The stream reader refills one set for every start tag (clear, then append): clear keeps the array and
// every string in it for the next element, so once the longest element has been seen a start tag
// allocates nothing. The order by name is a list of positions in the array, each beside a number made of
// the name's first bytes: sorting compares numbers and moves no string. A refilled set is put in order
// only when something asks for the order (visiting by name, size, comparing, copying, set): a lookup by
// name and forEachPair need no order, so a reader that only looks names up never pays for sorting.
// Ordering on demand changes the set's inner list from const members: like the set's other reading
// members, they are not to run on one set from two threads while it is being refilled or has not been
// ordered yet (the reader's set is only read on the reading thread; a copy is ordered from the start).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunavo {

class XMLAttributes {
    struct Slot;

public:
    using value_type = std::pair<std::string, std::string>;

    // Visits the attributes in the order of their names.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = XMLAttributes::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;
        reference operator*() const { return m_pairs[m_at->index]; }
        pointer operator->() const { return &m_pairs[m_at->index]; }
        const_iterator& operator++() {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++m_at;
            return before;
        }
        bool operator==(const const_iterator& other) const { return m_at == other.m_at; }

    private:
        friend class XMLAttributes;
        const_iterator(const value_type* pairs, const Slot* at) : m_pairs(pairs), m_at(at) {}
        const value_type* m_pairs = nullptr;
        const Slot* m_at = nullptr;
    };

    XMLAttributes() = default;
    XMLAttributes(std::initializer_list<value_type> pairs) {
        for (const auto& [name, value] : pairs) set(name, value);
    }
    // A copy holds the attributes only, in the order of their names, not the strings kept for reuse.
    XMLAttributes(const XMLAttributes& other) {
        if (!other.m_ordered) {
            // Not ordered yet: the pairs as they came, ordered here (the other set is left as it is).
            m_pairs.assign(other.m_pairs.begin(),
                           other.m_pairs.begin() + static_cast<std::ptrdiff_t>(other.m_used));
            m_used = m_pairs.size();
            m_ordered = false;
            ensureOrdered();
            return;
        }
        m_pairs.reserve(other.m_order.size());
        m_order.reserve(other.m_order.size());
        for (const Slot& slot : other.m_order) {
            m_order.push_back(Slot{slot.key, static_cast<uint32_t>(m_pairs.size())});
            m_pairs.push_back(other.m_pairs[slot.index]);
        }
        m_used = m_pairs.size();
    }
    XMLAttributes& operator=(const XMLAttributes& other) {
        if (this != &other) *this = XMLAttributes(other);
        return *this;
    }
    XMLAttributes(XMLAttributes&& other) noexcept
        : m_pairs(std::move(other.m_pairs)),
          m_order(std::move(other.m_order)),
          m_used(other.m_used),
          m_ordered(other.m_ordered) {
        other.clear();
        other.m_pairs.clear();
    }
    XMLAttributes& operator=(XMLAttributes&& other) noexcept {
        m_pairs = std::move(other.m_pairs);
        m_order = std::move(other.m_order);
        m_used = other.m_used;
        m_ordered = other.m_ordered;
        other.clear();
        other.m_pairs.clear();
        return *this;
    }
    void swap(XMLAttributes& other) noexcept {
        m_pairs.swap(other.m_pairs);
        m_order.swap(other.m_order);
        std::swap(m_used, other.m_used);
        std::swap(m_ordered, other.m_ordered);
    }

    // Adds the attribute, or replaces the value of the one of that name.
    void set(std::string_view name, std::string value) {
        ensureOrdered();
        if (auto found = find(name); found != end()) {
            m_pairs[found.m_at->index].second = std::move(value);
            return;
        }
        append(name).second = std::move(value);
        // The new pair goes last in the order, then into its place by name.
        m_order.push_back(Slot{keyOf(name), static_cast<uint32_t>(m_used - 1)});
        const Slot added = m_order.back();
        auto at = std::upper_bound(m_order.begin(), m_order.end() - 1, added,
                                   [this](const Slot& a, const Slot& b) { return before(a, b); });
        std::rotate(at, m_order.end() - 1, m_order.end());
        m_ordered = true;
    }

    // Refilling in place: clear() empties the set but keeps its strings; append() adds a pair, reusing a
    // kept string where there is one, and returns it for the caller to fill (the name is set, the value
    // empty). The set is then in the order of arrival until something asks for the order by name, or
    // sortByName() makes it; either keeps, of pairs with one name, the last. A name may be lengthened
    // through the returned pair only before the next append.
    void clear() {
        m_used = 0;
        m_order.clear();
        m_ordered = true;
    }
    value_type& append(std::string_view name) {
        if (m_used == m_pairs.size()) m_pairs.emplace_back();
        value_type& pair = m_pairs[m_used];
        ++m_used;
        m_ordered = false;
        setText(pair.first, name);
        pair.second.clear();
        return pair;
    }
    // Sets a kept string to the text, which must not lie inside it: no allocation once the string has the
    // room, and a plain copy where assign() first works out whether the text overlaps the string.
    static void setText(std::string& to, std::string_view text) {
        to.resize_and_overwrite(text.size(), [text](char* out, size_t) {
            if (!text.empty()) std::memcpy(out, text.data(), text.size());
            return text.size();
        });
    }
    void sortByName() { ensureOrdered(); }

    // Calls visit(name, value) for every pair, in no particular order and without ordering the set: in a
    // refilled set not yet ordered, a name that came more than once is visited each time, its last
    // visit carrying the value that holds.
    template <class Visit>
    void forEachPair(Visit&& visit) const {
        if (!m_ordered) {
            for (size_t at = 0; at < m_used; ++at) visit(m_pairs[at].first, m_pairs[at].second);
            return;
        }
        for (const Slot& slot : m_order) {
            const value_type& pair = m_pairs[slot.index];
            visit(pair.first, pair.second);
        }
    }

    // The value of the attribute of that name, or null.
    const std::string* value(std::string_view name) const {
        if (!m_ordered) {
            // In the order of arrival: the last pair of the name holds.
            for (size_t at = m_used; at-- > 0;) {
                const std::string& found = m_pairs[at].first;
                if (found.size() == name.size() && std::string_view(found) == name)
                    return &m_pairs[at].second;
            }
            return nullptr;
        }
        auto at = find(name);
        return at != end() ? &at->second : nullptr;
    }
    const_iterator find(std::string_view name) const {
        ensureOrdered();
        const Slot* first = m_order.data();
        const Slot* last = first + m_order.size();
        const uint64_t key = keyOf(name);
        if (m_order.size() <= SmallSet) {
            // A few short names: a straight look, the numbers first, beats a bisection.
            for (const Slot* at = first; at != last; ++at) {
                if (at->key == key && m_pairs[at->index].first == name) return {m_pairs.data(), at};
            }
            return end();
        }
        const Slot* at =
            std::lower_bound(first, last, name, [this, key](const Slot& slot, std::string_view wanted) {
                if (slot.key != key) return slot.key < key;
                return std::string_view(m_pairs[slot.index].first) < wanted;
            });
        return at != last && m_pairs[at->index].first == name ? const_iterator(m_pairs.data(), at) : end();
    }
    const std::string& at(std::string_view name) const {
        if (const std::string* found = value(name)) return *found;
        throw std::out_of_range("no attribute " + std::string(name));
    }
    bool contains(std::string_view name) const { return value(name) != nullptr; }

    const_iterator begin() const {
        ensureOrdered();
        return {m_pairs.data(), m_order.data()};
    }
    const_iterator end() const {
        ensureOrdered();
        return {m_pairs.data(), m_order.data() + m_order.size()};
    }
    size_t size() const {
        ensureOrdered();
        return m_order.size();
    }
    bool empty() const { return m_used == 0; }
    bool operator==(const XMLAttributes& other) const {
        return std::equal(begin(), end(), other.begin(), other.end());
    }

private:
    static constexpr size_t SmallSet = 16;

    struct Slot {
        uint64_t key;    // keyOf the name: the first bytes, so most comparisons need no string
        uint32_t index;  // in m_pairs
    };

    // The name's first eight bytes, the first one highest and missing ones 0: when two names' numbers
    // differ, they are in the names' own order (bytes compared as unsigned, a prefix first).
    static uint64_t keyOf(std::string_view name) {
        uint64_t key = 0;
        const size_t length = std::min<size_t>(name.size(), 8);
        for (size_t at = 0; at < length; ++at)
            key |= uint64_t{static_cast<unsigned char>(name[at])} << (56 - 8 * at);
        return key;
    }
    // Puts a refilled set in the order of its names (const: the order is the set's own bookkeeping).
    void ensureOrdered() const {
        if (m_ordered) return;
        m_ordered = true;
        // Every pair filled since the last clear, as they came; later pairs of one name after earlier.
        m_order.resize(m_used);
        for (size_t at = 0; at < m_used; ++at)
            m_order[at] = Slot{keyOf(m_pairs[at].first), static_cast<uint32_t>(at)};
        const auto less = [this](const Slot& a, const Slot& b) { return before(a, b); };
        // An element rarely has more than a handful of attributes: an insertion sort, which keeps pairs
        // of one name in the order they came.
        if (m_order.size() <= SmallSet) {
            for (size_t at = 1; at < m_order.size(); ++at) {
                const Slot moving = m_order[at];
                size_t to = at;
                for (; to > 0 && less(moving, m_order[to - 1]); --to) m_order[to] = m_order[to - 1];
                m_order[to] = moving;
            }
        } else {
            std::stable_sort(m_order.begin(), m_order.end(), less);
        }
        // Of equal names the last one wins, as set() would have it.
        size_t kept = 0;
        for (size_t at = 0; at < m_order.size(); ++at) {
            if (at + 1 < m_order.size() && m_order[at].key == m_order[at + 1].key &&
                m_pairs[m_order[at].index].first == m_pairs[m_order[at + 1].index].first) {
                continue;
            }
            m_order[kept++] = m_order[at];
        }
        m_order.resize(kept);
    }
    bool before(const Slot& a, const Slot& b) const {
        if (a.key != b.key) return a.key < b.key;
        return m_pairs[a.index].first < m_pairs[b.index].first;
    }

    // The first m_used pairs have been filled since the last clear; any after them are kept only for
    // their strings' storage. m_order lists the attributes by name when m_ordered; until then the pairs
    // are as they came (names may repeat) and m_order is rebuilt from them when the order is asked for.
    std::vector<value_type> m_pairs;
    mutable std::vector<Slot> m_order;
    size_t m_used = 0;
    mutable bool m_ordered = true;
};

}  // namespace tunavo
