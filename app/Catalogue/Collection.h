// A titled, ordered list of sound IDs (a feed collection, or one of the store's own "Favorites", "Saved"
// and "Loaded"). The ID list is an immutable snapshot that the store replaces whole under the catalogue
// lock, so a list somebody holds never changes under them. No equality: the same collection is the same
// object.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Catalogue/TreeEntry.h"
#include "kit/foundation/data/Coding.h"

namespace tunavo {

using SoundIDList = std::vector<int32_t>;
using SoundIDs = std::shared_ptr<const SoundIDList>;  // null when absent

class Collection : public TreeEntry, public kit::Coding {
    KIT_OBJECT(Collection, TreeEntry)
public:
    // The keyed archive: every present field under its key; a missing key or a value of another type
    // reads back as an absent field.
    void encodeWithCoder(kit::KeyedArchiver& coder) const override;
    static std::shared_ptr<Collection> initWithCoder(kit::KeyedUnarchiver& coder);

    // titleTranslate when it is not empty, otherwise title.
    std::optional<std::string> localizedTitle() const;
    std::string description() const override;

    const std::optional<std::string>& titleTranslate() const { return m_titleTranslate; }
    void setTitleTranslate(std::optional<std::string> text) { m_titleTranslate = std::move(text); }
    // The feed's letter ("c", "t") or the title of the tree the store routed the collection into.
    std::optional<std::string> tag() const { return tagTitle(); }
    void setTag(std::optional<std::string> tag) { setTagValue(tag ? kit::Value(*tag) : kit::Value()); }
    // Any thread: read and replaced under the catalogue lock.
    SoundIDs soundsID() const;
    void setSoundsID(SoundIDs ids);
    void setSoundsID(SoundIDList ids) { setSoundsID(std::make_shared<const SoundIDList>(std::move(ids))); }

protected:
    Collection() = default;

private:
    std::optional<std::string> m_titleTranslate;
    SoundIDs m_soundsID;  // guarded by the catalogue lock
};

}  // namespace tunavo
