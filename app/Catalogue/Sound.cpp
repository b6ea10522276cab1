/*
 * Works out which file a sound is stored under and moves the sound's fields in and out of the
 * keyed archive. The naming starts in fileStem: it builds candidate names from the title and the
 * ID and asks the record of file owners who holds each, then fileName and the two path methods
 * build on its answer. For a catalogue sound the result therefore depends on the record as well as
 * on the fields, and may differ once the record changes. Sounds with a negative ID, or with none,
 * are named without asking the record. The rarely present fields sit in a block made only when one
 * of them first gets a value.
 */
#include "app/Catalogue/Sound.h"

#include <algorithm>
#include <cctype>

#include "app/Catalogue/CataloguePaths.h"
#include "app/Catalogue/EntityCoding.h"
#include "app/Catalogue/FileNameStem.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "app/Catalogue/SoundFiles.h"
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
// The same for the sound's later names, when the first is another's: " ~<ID> ~<number>", from 2.
constexpr const char* NumberedIDMarkFormat = " ~%d ~%d";

// These spellings are the archive's format. A key changed here would make its field read back as
// absent from archives already written.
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

// Applied both when writing and when reading, so a Null, a text or any other value never passes
// through the archive as isCashed.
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
    // setIsCashed takes a value of any type, so the test here decides what reaches the archive.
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
    // The setters make no block for an absent text, so a sound archived without these fields is
    // read back without one.
    sound->setAffilateImageURL(coder.decodeString(AffilateImageURLKey));
    sound->setAffilateAuthorInfoURL(coder.decodeString(AffilateAuthorInfoURLKey));
    sound->setAffilateSoundInfoURL(coder.decodeString(AffilateSoundInfoURLKey));
    sound->setAffilateRingtoneURL(coder.decodeString(AffilateRingtoneURLKey));
    return sound;
}

// Reads backwards: the digits, then at most one minus sign, then " ~". "Dup ~103" and "Dup ~-5"
// match; "Dup ~" has no digits and "Dup~103" no space, so neither does.
bool Sound::endsLikeIDMark(std::string_view stem) {
    size_t digits = 0;
    while (digits < stem.size() && std::isdigit(static_cast<unsigned char>(stem[stem.size() - 1 - digits])))
        ++digits;
    if (digits == 0) return false;
    std::string_view rest = stem.substr(0, stem.size() - digits);
    if (rest.ends_with('-')) rest.remove_suffix(1);
    return rest.ends_with(" ~");
}

// For ID 103 the mark is " ~103" for number 1 or less and " ~103 ~2" for number 2. A missing title
// counts as empty text and a missing ID as 0.
std::string Sound::markedFileStem(int number) const {
    const int id = int(m_ID.value_or(0));
    const std::string mark =
        number <= 1 ? kit::format(IDMarkFormat, id) : kit::format(NumberedIDMarkFormat, id, number);
    return stemWithMark(m_title.value_or(""), mark, MaxFileStemBytes);
}

std::optional<std::string> Sound::fileStem() const {
    if (!m_title) return std::nullopt;
    if (!m_ID) return fileNameStem(*m_title, MaxFileStemBytes);
    const int32_t id = *m_ID;
    if (id < 0) {
        // A sound the user made is named by its file, which its maker chose free in Documents.
        if (isUsableFileStem(*m_title, MaxFileStemBytes)) return *m_title;
        return markedFileStem(1);
    }
    using Hold = SoundFileOwners::Hold;
    // The record is keyed by whole file names, so the extension is added before asking.
    const auto holdOf = [id](const std::string& stem) {
        return SoundFileOwners::holdOf(stem + FileExtension, id);
    };
    // An earlier name counts only when the sound already holds it. One that is merely free is
    // passed over, so no new file gets a name of the old form.
    for (auto& stem : earlierFileStems()) {
        if (holdOf(stem) == Hold::Own) return stem;
    }
    // The name the sound holds; names are taken in order, so none past the first free numbered one.
    const auto plain = plainFileName();
    if (plain && holdOf(*m_title) == Hold::Own) return *m_title;
    // A free title is remembered, not returned at once: the sound may already hold a marked name,
    // given while another had the plain one. With "Dup.m4r" free and "Dup ~103.m4r" held by sound
    // 103, the answer is "Dup ~103".
    std::optional<std::string> firstFree;
    if (plain && holdOf(*m_title) == Hold::Free) firstFree = *m_title;
    for (int number = 1; number <= SoundFiles::MaxNumberedNames; ++number) {
        std::string stem = markedFileStem(number);
        const Hold hold = holdOf(stem);
        if (hold == Hold::Own) return stem;
        if (hold == Hold::Free) return firstFree ? *firstFree : stem;
    }
    // Reached when others hold every numbered name. A stem is still returned, so an absent result
    // means an absent title and nothing else.
    return firstFree ? *firstFree : markedFileStem(1);
}

// A title that itself ends like a mark is refused. Otherwise sound 7 titled "Dup ~103" could take
// the name that markedFileStem builds for sound 103 titled "Dup".
std::optional<std::string> Sound::plainFileName() const {
    if (!m_title || !m_ID || *m_ID < 0 || !isUsableFileStem(*m_title, MaxFileStemBytes) ||
        endsLikeIDMark(*m_title))
        return std::nullopt;
    return *m_title + FileExtension;
}

// The marked names of a catalogue sound are not listed. For a negative ID fileName does not
// consult the record, so the list can be built before the record is loaded.
std::vector<std::string> Sound::claimableFileNames() const {
    std::vector<std::string> names;
    if (!m_title || !m_ID) return names;
    if (*m_ID < 0) {
        if (auto name = fileName()) names.push_back(std::move(*name));
        return names;
    }
    if (auto name = plainFileName()) names.push_back(std::move(*name));
    for (const auto& stem : earlierFileStems()) names.push_back(stem + Sound::FileExtension);
    return names;
}

// Claimants keep the map's order, and ruleOwner takes the first match, so of two sounds claiming
// one name the one with the lower key gets it.
std::vector<SoundFileOwners::Claimant> Sound::fileClaimants(
    const std::map<int32_t, std::shared_ptr<Sound>>& sounds) {
    std::vector<SoundFileOwners::Claimant> claimants;
    claimants.reserve(sounds.size());
    for (const auto& [id, sound] : sounds) {
        // Only a ringtone of the user's takes a file by its name (SoundFileOwners::ruleOwner).
        if (!sound || !sound->ID() || *sound->ID() >= 0) continue;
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
        // Both sets of rules can give a title the same stem; it is listed once, at its first
        // place.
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

// The image link alone decides, and an empty one counts as absent; the other three links are not
// looked at.
bool Sound::isAffilate() const {
    const auto& image = affilateImageURL();
    return image && !image->empty();
}

// The getters return references, so a sound without the block needs a lasting object to refer to;
// this one is shared by all such sounds.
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

// One setter serves the four links, the member pointer choosing which. Clearing a link in an
// existing block empties the field and keeps the block.
void Sound::setRareText(std::optional<std::string> Rare::*field, std::optional<std::string> text) {
    if (!m_rare && !text) return;
    if (!m_rare) m_rare = std::make_unique<Rare>();
    (*m_rare).*field = std::move(text);
}

}  // namespace tunavo
