// One playable sound of the catalogue: a plain record whose every field may be absent, shared by the
// store, the list models and the screens (no equality: the same sound is the same object). Its file name
// and the paths of its file in Library (downloaded) and Documents (saved) derive from its title, repaired
// when the title cannot name a file as it stands.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/data/Coding.h"
#include "kit/foundation/data/Value.h"
#include "kit/runtime/Object.h"

namespace tunavo {

class Sound : public kit::Object, public kit::Coding {
    KIT_OBJECT(Sound, kit::Object)
public:
    // The keyed archive: every present field under its key; a missing key or a value of another type
    // reads back as an absent field.
    void encodeWithCoder(kit::KeyedArchiver& coder) const override;
    static std::shared_ptr<Sound> initWithCoder(kit::KeyedUnarchiver& coder);

    // The title as the stem of the sound's file names: the title itself when it can name a file, else the
    // title repaired (FileNameStem.h) to at most MaxFileStemBytes; absent without a title. Every name of
    // the sound's files (Library, Documents, the transfer's temporary file, a theme's copies, shares)
    // derives from it, so they all agree.
    std::optional<std::string> fileStem() const;
    // The longest stem kept: the longest of the sound's file names, the transfer's "<stem>.download", still
    // fits the file system. Every title that could name a downloaded file before keeps its name.
    static constexpr size_t MaxFileStemBytes = 246;
    // fileStem with ".m4r" appended; absent without a title.
    std::optional<std::string> fileName() const;
    // Library joined with fileName; absent without a title.
    std::optional<std::string> soundLibraryPath() const;
    // Documents joined with fileName; absent without a title.
    std::optional<std::string> soundDocumentPath() const;
    bool isAffilate() const;

    const std::optional<int32_t>& ID() const { return m_ID; }
    void setID(std::optional<int32_t> id) { m_ID = id; }
    const std::optional<std::string>& title() const { return m_title; }
    void setTitle(std::optional<std::string> title) { m_title = std::move(title); }
    const std::optional<std::string>& url() const { return m_url; }
    void setUrl(std::optional<std::string> url) { m_url = std::move(url); }
    const std::optional<std::string>& type() const { return m_type; }
    void setType(std::optional<std::string> type) { m_type = std::move(type); }
    const std::optional<int32_t>& duration() const { return m_duration; }
    void setDuration(std::optional<int32_t> duration) { m_duration = duration; }
    const std::optional<std::string>& info() const { return m_info; }
    void setInfo(std::optional<std::string> info) { m_info = std::move(info); }
    const std::optional<std::string>& infoTranslate() const { return m_infoTranslate; }
    void setInfoTranslate(std::optional<std::string> text) { m_infoTranslate = std::move(text); }
    // A boxed number (integer, real or boolean) kept only for the archive; Null when absent.
    const kit::Value& isCashed() const { return m_rare ? m_rare->isCashed : noValue(); }
    void setIsCashed(kit::Value value);
    const std::optional<std::string>& affilateImageURL() const { return rareText(&Rare::affilateImageURL); }
    void setAffilateImageURL(std::optional<std::string> url) {
        setRareText(&Rare::affilateImageURL, std::move(url));
    }
    const std::optional<std::string>& affilateAuthorInfoURL() const {
        return rareText(&Rare::affilateAuthorInfoURL);
    }
    void setAffilateAuthorInfoURL(std::optional<std::string> url) {
        setRareText(&Rare::affilateAuthorInfoURL, std::move(url));
    }
    const std::optional<std::string>& affilateSoundInfoURL() const {
        return rareText(&Rare::affilateSoundInfoURL);
    }
    void setAffilateSoundInfoURL(std::optional<std::string> url) {
        setRareText(&Rare::affilateSoundInfoURL, std::move(url));
    }
    const std::optional<std::string>& affilateRingtoneURL() const {
        return rareText(&Rare::affilateRingtoneURL);
    }
    void setAffilateRingtoneURL(std::optional<std::string> url) {
        setRareText(&Rare::affilateRingtoneURL, std::move(url));
    }

protected:
    Sound() = default;

private:
    // The fields most sounds lack (a feed gives affiliate links to few sounds; only old archives carry
    // isCashed), kept apart and made on their first assignment, so a sound without them is half the size:
    // the catalogue holds tens of thousands of sounds. Once made the block stays for the sound's life, so
    // a reference a reader got stays valid as with the other fields.
    struct Rare {
        kit::Value isCashed;
        std::optional<std::string> affilateImageURL;
        std::optional<std::string> affilateAuthorInfoURL;
        std::optional<std::string> affilateSoundInfoURL;
        std::optional<std::string> affilateRingtoneURL;
    };
    static const kit::Value& noValue();
    static const std::optional<std::string>& noText();
    const std::optional<std::string>& rareText(std::optional<std::string> Rare::*field) const {
        return m_rare ? (*m_rare).*field : noText();
    }
    void setRareText(std::optional<std::string> Rare::*field, std::optional<std::string> text);

    std::optional<int32_t> m_ID;
    std::optional<std::string> m_title;
    std::optional<std::string> m_url;
    std::optional<std::string> m_type;
    std::optional<int32_t> m_duration;
    std::optional<std::string> m_info;
    std::optional<std::string> m_infoTranslate;
    std::unique_ptr<Rare> m_rare;
};

}  // namespace tunavo
