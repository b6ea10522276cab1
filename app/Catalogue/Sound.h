// One playable sound of the catalogue: a plain record whose every field may be absent, shared by the
// store, the list models and the screens (no equality: the same sound is the same object). Its file name
// and the paths of its file in Library (downloaded) and Documents (saved) derive from its title, repaired
// and marked with its ID when the title cannot name a file as it stands or another sound holds the name; a
// file an earlier version named is the sound's once the record of file owners gives it to the sound.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Catalogue/SoundFileOwners.h"
#include "kit/base/Error.h"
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

    // The title as the stem of the sound's file names. A catalogue sound: the first of its names
    // (SoundFiles.h) that the record of file owners gives it, else the first that nobody holds: an earlier
    // version's name, the title itself when it can name a file and does not end like an ID mark, then the
    // title repaired (FileNameStem.h) and followed by " ~" and the ID, then by " ~<ID> ~2" and so on, so that
    // titles that repair to the same text ("a/b" and "a_b"), titles that are the same and titles that look
    // like such a name ("Dup ~103") name different files; at most MaxFileStemBytes. A sound the user made (a
    // negative ID) is named by its title, its file's name, repaired and marked only when the title cannot
    // name a file. A sound without an ID: its title repaired, unmarked. Absent without a title. Every name
    // of the sound's files (Library, Documents, the transfer's temporary file, a theme's copies, shares)
    // derives from it, so they all agree. Reads the record in memory, not the disk.
    std::optional<std::string> fileStem() const;
    // The title as it stands with ".m4r", when a catalogue sound could name its file so.
    std::optional<std::string> plainFileName() const;
    // The title repaired and marked with the ID: " ~<ID>" for 1, " ~<ID> ~<number>" past it.
    std::string markedFileStem(int number) const;
    // The names the sound could have given its file: a catalogue sound's plain name and its earlier names;
    // a made sound's file name.
    std::vector<std::string> claimableFileNames() const;
    // The claimants of the sounds given that take a file by its name at launch: the ringtones the user made.
    static std::vector<SoundFileOwners::Claimant> fileClaimants(
        const std::map<int32_t, std::shared_ptr<Sound>>& sounds);
    // Whether the stem ends as a repaired name does: " ~" and a whole number.
    static bool endsLikeIDMark(std::string_view stem);
    // The longest stem kept: the longest of the sound's file names, the transfer's "<stem>.download", still
    // fits the file system. Every title that could name a downloaded file before keeps its name.
    static constexpr size_t MaxFileStemBytes = 246;
    // What every sound file's name ends in.
    static constexpr const char* FileExtension = ".m4r";
    // The stems earlier versions gave the title that no title is given today: those holding a character
    // the current rules replace (a bidirectional format character, a direction mark). The sound's file may
    // still be under one of them, and is its own once the record gives it the name. An earlier repaired
    // name that today's rules could give another title ("a_b", the earlier name of "a/b", is the name of
    // "a_b") is left out. Nearest first; empty for most titles.
    std::vector<std::string> earlierFileStems() const;
    // fileStem with ".m4r" appended; absent without a title.
    std::optional<std::string> fileName() const;
    // The sound's file in Library: fileName there; absent without a title. Reads no file.
    std::optional<std::string> soundLibraryPath() const;
    // The same in Documents.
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
