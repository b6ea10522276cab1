// A named assignment of one sound to each sound type: slot titles (collections of the tree "Type") mapped
// to sound IDs. Listed by the tree "UserThemes" once the store holds it; its tag may be any archivable
// value. Shared like the other entities; no equality.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/Catalogue/TreeEntry.h"
#include "kit/foundation/data/Coding.h"

namespace tunavo {

using CollectionToSound = std::map<std::string, int32_t>;

class Theme : public TreeEntry, public kit::Coding {
    KIT_OBJECT(Theme, TreeEntry)
public:
    // The keyed archive: every present field under its key; a missing key or a value of another type
    // reads back as an absent field.
    void encodeWithCoder(kit::KeyedArchiver& coder) const override;
    static std::shared_ptr<Theme> initWithCoder(kit::KeyedUnarchiver& coder);

    // Library joined with archiveFileName; absent without a title.
    std::optional<std::string> archivePath() const;
    // The title, repaired when it cannot name a file as it stands (FileNameStem.h), with ".zip" appended;
    // absent without a title.
    std::optional<std::string> archiveFileName() const;

    // The link and the map change on the main thread while the store's archive may be encoded on another:
    // the setters take the catalogue lock and the archive reads them under it. Main-thread readers need
    // no lock.
    const std::optional<std::string>& url() const { return m_url; }
    void setUrl(std::optional<std::string> url);
    const std::optional<CollectionToSound>& collectionToSound() const { return m_collectionToSound; }
    void setCollectionToSound(std::optional<CollectionToSound> map);
    kit::Value tag() const { return tagValue(); }
    void setTag(kit::Value tag) { setTagValue(std::move(tag)); }

protected:
    Theme() = default;

private:
    std::optional<std::string> m_url;
    std::optional<CollectionToSound> m_collectionToSound;
};

}  // namespace tunavo
