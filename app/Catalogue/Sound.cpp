#include "app/Catalogue/Sound.h"

#include <algorithm>

#include "app/Catalogue/CataloguePaths.h"
#include "app/Catalogue/EntityCoding.h"
#include "app/Catalogue/FileNameStem.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "kit/base/Log.h"
#include "kit/foundation/data/KeyedUnarchiver.h"
#include "kit/foundation/system/FileManager.h"
#include "kit/foundation/system/Sandbox.h"
#include "kit/runtime/Class.h"

namespace tunavo {

namespace {

constexpr const char* RingtoneExtension = ".m4r";
// Follows the title in the stem of a sound whose title needs repair or whose plain name another sound of
// that title holds: " ~" and the sound's ID.
constexpr const char* IDMarkFormat = " ~%d";

constexpr const char* IDKey = "ID";
constexpr const char* TypeKey = "type";
constexpr const char* DurationKey = "duration";
constexpr const char* InfoKey = "info";
constexpr const char* InfoTranslateKey = "infoTranslate";
constexpr const char* IsCashedKey = "isCashed";
constexpr const char* AffilateImageURLKey = "affilateImageURL";
constexpr const char* AffilateAuthorInfoURLKey = "affilateAuthorInfoURL";
constexpr const char* AffilateSoundInfoURLKey = "affilateSoundInfoURL";
constexpr const char* AffilateRingtoneURLKey = "affilateRingtoneURL";

bool isBoxedNumber(const kit::Value& value) {
    using Type = kit::Value::Type;
    return value.type() == Type::Integer || value.type() == Type::Real || value.type() == Type::Boolean;
}

}  // namespace

KIT_DEFINE_CLASS(Sound, "Sound")
KIT_REGISTER_CODING(Sound)

void Sound::encodeWithCoder(kit::KeyedArchiver& coder) const {
    encodeOptional(coder, m_ID, IDKey);
    encodeOptional(coder, m_title, TitleArchiveKey);
    encodeOptional(coder, m_url, UrlArchiveKey);
    encodeOptional(coder, m_type, TypeKey);
    encodeOptional(coder, m_duration, DurationKey);
    encodeOptional(coder, m_info, InfoKey);
    encodeOptional(coder, m_infoTranslate, InfoTranslateKey);
    if (isBoxedNumber(isCashed())) coder.encodeObject(isCashed(), IsCashedKey);
    encodeOptional(coder, affilateImageURL(), AffilateImageURLKey);
    encodeOptional(coder, affilateAuthorInfoURL(), AffilateAuthorInfoURLKey);
    encodeOptional(coder, affilateSoundInfoURL(), AffilateSoundInfoURLKey);
    encodeOptional(coder, affilateRingtoneURL(), AffilateRingtoneURLKey);
}

std::shared_ptr<Sound> Sound::initWithCoder(kit::KeyedUnarchiver& coder) {
    auto sound = create();
    sound->m_ID = decodeInt32(coder, IDKey);
    sound->m_title = coder.decodeString(TitleArchiveKey);
    sound->m_url = coder.decodeString(UrlArchiveKey);
    sound->m_type = coder.decodeString(TypeKey);
    sound->m_duration = decodeInt32(coder, DurationKey);
    sound->m_info = coder.decodeString(InfoKey);
    sound->m_infoTranslate = coder.decodeString(InfoTranslateKey);
    const kit::Value isCashed = coder.decodeObject(IsCashedKey);
    if (isBoxedNumber(isCashed)) sound->setIsCashed(isCashed);
    sound->setAffilateImageURL(coder.decodeString(AffilateImageURLKey));
    sound->setAffilateAuthorInfoURL(coder.decodeString(AffilateAuthorInfoURLKey));
    sound->setAffilateSoundInfoURL(coder.decodeString(AffilateSoundInfoURLKey));
    sound->setAffilateRingtoneURL(coder.decodeString(AffilateRingtoneURLKey));
    return sound;
}

std::optional<std::string> Sound::fileStem() const {
    if (!m_title) return std::nullopt;
    if (!m_ID) return fileNameStem(*m_title, MaxFileStemBytes);
    if (isUsableFileStem(*m_title, MaxFileStemBytes)) {
        // A sound the user made is named by its file, which its maker chose free in Documents.
        if (*m_ID < 0) return *m_title;
        const auto owner = SoundFileOwners::ownerOf(*m_title + RingtoneExtension);
        if (!owner || *owner == *m_ID) return *m_title;
    }
    const std::string mark = kit::format(IDMarkFormat, int(*m_ID));
    return fileNameStem(*m_title, MaxFileStemBytes - mark.size()) + mark;
}

void Sound::claimFileName() const {
    if (!m_title || !m_ID || *m_ID < 0 || !isUsableFileStem(*m_title, MaxFileStemBytes)) return;
    (void)SoundFileOwners::noteOwner(*m_title + RingtoneExtension, *m_ID);
}

std::vector<std::string> Sound::earlierFileStems() const {
    std::vector<std::string> stems;
    if (!m_title) return stems;
    for (StemRules rules : {StemRules::DirectionFormats, StemRules::ControlCharacters}) {
        std::string stem = fileNameStem(*m_title, MaxFileStemBytes, rules);
        // A name today's rules would give a title as it stands may be another sound's file.
        if (isUsableFileStem(stem, MaxFileStemBytes)) continue;
        if (std::find(stems.begin(), stems.end(), stem) == stems.end()) stems.push_back(std::move(stem));
    }
    return stems;
}

std::optional<std::string> Sound::fileName() const {
    auto stem = fileStem();
    if (!stem) return std::nullopt;
    return *stem + RingtoneExtension;
}

std::optional<std::string> Sound::pathOfFileIn(const std::string& folder) const {
    auto path = pathInsideFolder(folder, fileName());
    if (!path) return std::nullopt;
    const auto earlier = earlierFileStems();
    if (earlier.empty() || kit::FileManager::fileExists(*path)) return path;
    for (const auto& stem : earlier) {
        auto old = pathInsideFolder(folder, stem + RingtoneExtension);
        if (old && kit::FileManager::fileExists(*old)) return old;
    }
    return path;
}

std::optional<std::string> Sound::soundLibraryPath() const {
    return pathOfFileIn(kit::Sandbox::libraryPath());
}

std::optional<std::string> Sound::soundDocumentPath() const {
    return pathOfFileIn(kit::Sandbox::documentsPath());
}

bool Sound::isAffilate() const {
    const auto& image = affilateImageURL();
    return image && !image->empty();
}

const kit::Value& Sound::noValue() {
    static const kit::Value none;
    return none;
}

const std::optional<std::string>& Sound::noText() {
    static const std::optional<std::string> none;
    return none;
}

void Sound::setIsCashed(kit::Value value) {
    // Assigning nothing to a field that is not there changes nothing: no block is made for it.
    if (!m_rare && value.type() == kit::Value::Type::Null) return;
    if (!m_rare) m_rare = std::make_unique<Rare>();
    m_rare->isCashed = std::move(value);
}

void Sound::setRareText(std::optional<std::string> Rare::*field, std::optional<std::string> text) {
    if (!m_rare && !text) return;
    if (!m_rare) m_rare = std::make_unique<Rare>();
    (*m_rare).*field = std::move(text);
}

}  // namespace tunavo
