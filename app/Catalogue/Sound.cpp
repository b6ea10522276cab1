#include "app/Catalogue/Sound.h"

#include <algorithm>
#include <cctype>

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

// Follows the title in the stem of a sound whose title needs repair, ends like such a mark or whose plain
// name another holds: " ~" and the sound's ID.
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

namespace {

bool isFreeOrOwn(SoundFileOwners::Hold hold) {
    return hold == SoundFileOwners::Hold::Free || hold == SoundFileOwners::Hold::Own;
}

}  // namespace

bool Sound::endsLikeIDMark(std::string_view stem) {
    size_t digits = 0;
    while (digits < stem.size() && std::isdigit(static_cast<unsigned char>(stem[stem.size() - 1 - digits])))
        ++digits;
    if (digits == 0) return false;
    std::string_view rest = stem.substr(0, stem.size() - digits);
    if (rest.ends_with('-')) rest.remove_suffix(1);
    return rest.ends_with(" ~");
}

std::optional<std::string> Sound::fileStem() const {
    if (!m_title) return std::nullopt;
    if (!m_ID) return fileNameStem(*m_title, MaxFileStemBytes);
    const int32_t id = *m_ID;
    if (isUsableFileStem(*m_title, MaxFileStemBytes)) {
        // A sound the user made is named by its file, which its maker chose free in Documents.
        if (id < 0) return *m_title;
    }
    if (id >= 0) {
        for (auto& stem : earlierFileStems()) {
            if (SoundFileOwners::holdOf(stem + Sound::FileExtension, id) == SoundFileOwners::Hold::Own)
                return stem;
        }
        if (isUsableFileStem(*m_title, MaxFileStemBytes) && !endsLikeIDMark(*m_title) &&
            isFreeOrOwn(SoundFileOwners::holdOf(*m_title + Sound::FileExtension, id)))
            return *m_title;
    }
    return stemWithMark(*m_title, kit::format(IDMarkFormat, int(id)), MaxFileStemBytes);
}

namespace {

// The title as it stands, when a catalogue sound could name its file so.
std::optional<std::string> plainName(const Sound& sound) {
    const auto& title = sound.title();
    if (!title || !sound.ID() || *sound.ID() < 0 || !isUsableFileStem(*title, Sound::MaxFileStemBytes) ||
        Sound::endsLikeIDMark(*title))
        return std::nullopt;
    return *title + Sound::FileExtension;
}

}  // namespace

kit::ErrorOr<void> Sound::claimFileName() const {
    const auto name = plainName(*this);
    if (!name || SoundFileOwners::holdOf(*name, *m_ID) != SoundFileOwners::Hold::Free) return {};
    return SoundFileOwners::noteOwner(*name, *m_ID);
}

void Sound::adoptFileFoundOnDisk(const std::vector<SoundFileOwners::Claimant>& sounds) const {
    const auto name = plainName(*this);
    if (!name || SoundFileOwners::holdOf(*name, *m_ID) != SoundFileOwners::Hold::Free) return;
    if (!kit::FileManager::fileExists(kit::Sandbox::join(kit::Sandbox::libraryPath(), *name)) &&
        !kit::FileManager::fileExists(kit::Sandbox::join(kit::Sandbox::documentsPath(), *name)))
        return;
    auto claimants = sounds;
    const bool listed = std::any_of(claimants.begin(), claimants.end(),
                                    [this](const auto& claimant) { return claimant.id == *m_ID; });
    if (!listed) claimants.push_back({*m_ID, claimableFileNames()});
    (void)SoundFileOwners::adoptFile(*name, claimants);
}

std::vector<std::string> Sound::claimableFileNames() const {
    std::vector<std::string> names;
    if (!m_title || !m_ID) return names;
    if (*m_ID < 0) {
        if (auto name = fileName()) names.push_back(std::move(*name));
        return names;
    }
    if (auto name = plainName(*this)) names.push_back(std::move(*name));
    for (const auto& stem : earlierFileStems()) names.push_back(stem + Sound::FileExtension);
    return names;
}

std::vector<SoundFileOwners::Claimant> Sound::fileClaimants(
    const std::map<int32_t, std::shared_ptr<Sound>>& sounds) {
    std::vector<SoundFileOwners::Claimant> claimants;
    claimants.reserve(sounds.size());
    for (const auto& [id, sound] : sounds) {
        if (!sound || !sound->ID()) continue;
        auto names = sound->claimableFileNames();
        if (!names.empty()) claimants.push_back({*sound->ID(), std::move(names)});
    }
    return claimants;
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
    return *stem + Sound::FileExtension;
}

std::optional<std::string> Sound::soundLibraryPath() const {
    return pathInsideFolder(kit::Sandbox::libraryPath(), fileName());
}

std::optional<std::string> Sound::soundDocumentPath() const {
    return pathInsideFolder(kit::Sandbox::documentsPath(), fileName());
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
