// One playable sound of the catalogue: a plain record whose every field may be absent, shared by the
// store, the list models and the screens (no equality: the same sound is the same object). Its file name
// and the paths of its file in Library (downloaded) and Documents (saved) derive from its title.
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

    // The title with ".m4r" appended; absent without a title.
    std::optional<std::string> fileName() const;
    // Whether a title can name a file of its own: no path separator and no NUL byte (a remote title such
    // as "../../Documents/x" would otherwise lead out of the folder). ".." and other dotted names are fine:
    // the extension makes them ordinary names. Writers that name files after titles test this first.
    static bool isSafeFileTitle(std::string_view title);
    // A title that passes isSafeFileTitle; false without a title.
    bool hasSafeFileName() const;
    // Library joined with fileName; absent without a title, and when the file name has a ".." component
    // (it would lead out of the folder): callers take that as "no file".
    std::optional<std::string> soundLibraryPath() const;
    // Documents joined with fileName, under the same rules.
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
    const kit::Value& isCashed() const { return m_isCashed; }
    void setIsCashed(kit::Value value) { m_isCashed = std::move(value); }
    const std::optional<std::string>& affilateImageURL() const { return m_affilateImageURL; }
    void setAffilateImageURL(std::optional<std::string> url) { m_affilateImageURL = std::move(url); }
    const std::optional<std::string>& affilateAuthorInfoURL() const { return m_affilateAuthorInfoURL; }
    void setAffilateAuthorInfoURL(std::optional<std::string> url) {
        m_affilateAuthorInfoURL = std::move(url);
    }
    const std::optional<std::string>& affilateSoundInfoURL() const { return m_affilateSoundInfoURL; }
    void setAffilateSoundInfoURL(std::optional<std::string> url) { m_affilateSoundInfoURL = std::move(url); }
    const std::optional<std::string>& affilateRingtoneURL() const { return m_affilateRingtoneURL; }
    void setAffilateRingtoneURL(std::optional<std::string> url) { m_affilateRingtoneURL = std::move(url); }

protected:
    Sound() = default;

private:
    std::optional<int32_t> m_ID;
    std::optional<std::string> m_title;
    std::optional<std::string> m_url;
    std::optional<std::string> m_type;
    std::optional<int32_t> m_duration;
    std::optional<std::string> m_info;
    std::optional<std::string> m_infoTranslate;
    kit::Value m_isCashed;
    std::optional<std::string> m_affilateImageURL;
    std::optional<std::string> m_affilateAuthorInfoURL;
    std::optional<std::string> m_affilateSoundInfoURL;
    std::optional<std::string> m_affilateRingtoneURL;
};

}  // namespace tunavo
