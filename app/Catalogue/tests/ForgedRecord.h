// A record archived with whatever values a test gives it and read back through the decoder of a real
// class: it makes archives with missing keys, values of the wrong type and wrong entries, as an older
// version or a damaged file would.
#pragma once

#include <memory>
#include <utility>

#include "kit/foundation/data/Coding.h"
#include "kit/foundation/data/KeyedArchiver.h"
#include "kit/foundation/data/KeyedUnarchiver.h"
#include "kit/runtime/Class.h"

namespace tunavo::testing {

class ForgedRecord : public kit::Object, public kit::Coding {
    KIT_OBJECT(ForgedRecord, kit::Object)
public:
    explicit ForgedRecord(kit::Dictionary fields, kit::KeyedEntries entries = {}, std::string entriesKey = "")
        : m_fields(std::move(fields)), m_entries(std::move(entries)), m_entriesKey(std::move(entriesKey)) {}
    void encodeWithCoder(kit::KeyedArchiver& coder) const override {
        for (const auto& [key, value] : m_fields) coder.encodeObject(value, key);
        if (!m_entriesKey.empty()) coder.encodeDictionaryEntries(m_entries, m_entriesKey);
    }

    // The bytes of a forged record whose class name reads back as the decoder of T.
    template <class T>
    static kit::Data archiveAs(kit::Dictionary fields, kit::KeyedEntries entries = {},
                               std::string entriesKey = "") {
        kit::KeyedUnarchiver::registerClass(staticClass().name(), [](kit::KeyedUnarchiver& coder) {
            return std::shared_ptr<kit::Object>(T::initWithCoder(coder));
        });
        auto bytes = kit::KeyedArchiver::archivedData(
            kit::Value(create(std::move(fields), std::move(entries), std::move(entriesKey))));
        return bytes ? *bytes : kit::Data{};
    }

private:
    kit::Dictionary m_fields;
    kit::KeyedEntries m_entries;
    std::string m_entriesKey;
};

template <class T>
std::shared_ptr<T> decodeForged(kit::Dictionary fields) {
    auto root = kit::KeyedUnarchiver::unarchive(ForgedRecord::archiveAs<T>(std::move(fields)));
    return root ? root->template objectAs<T>() : nullptr;
}

}  // namespace tunavo::testing
