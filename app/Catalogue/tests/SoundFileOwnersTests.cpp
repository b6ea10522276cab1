#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Catalogue/Sound.h"
#include "app/Catalogue/SoundFileOwners.h"
#include "app/Catalogue/SoundFiles.h"
#include "app/Catalogue/tests/CatalogueTestSupport.h"
#include "kit/base/Log.h"
#include "kit/crypto/Sha256.h"
#include "kit/foundation/system/Sandbox.h"
#include "tests/support/TestFiles.h"

namespace tunavo {
namespace {

using namespace tunavo::testing;
namespace fs = std::filesystem;
using Hold = SoundFileOwners::Hold;

std::string recordPath(const std::string& home) {
    return home + "/Library/" + SoundFileOwners::FileName;
}

std::string contentsOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The record read again, as in a new run: another home's is read, then this one's again.
void readAgain(const TemporaryHome& home) {
    {
        TemporaryHome elsewhere;
        EXPECT_EQ(SoundFileOwners::holdOf("Gong.m4r", 9), Hold::Free) << "another home, no record";
    }
    kit::Sandbox::setHome(home.path());
}

// What the record says of a name held by `holder` to another sound, a ringtone of the user's.
Hold holdOf(std::optional<int32_t> holder) {
    return holder && *holder < 0 ? Hold::Ringtone : Hold::Other;
}

// A record of names held, no bytes noted.
SoundFileOwners::Record heldBy(std::initializer_list<std::pair<std::string, std::optional<int32_t>>> names) {
    SoundFileOwners::Record record;
    for (const auto& [name, owner] : names) record[name] = SoundFileOwners::Note{owner, std::nullopt};
    return record;
}

// A record's text around the lines given, its digest theirs.
std::string withDigest(const std::string& body) {
    return std::string(SoundFileOwners::Heading) + " " + kit::crypto::Sha256::hexDigest(body) + "\n" + body;
}

// The record reads only what its writer writes, and writes back byte for byte what it reads: anything
// else (a foreign file, an earlier version's lines, a torn write, a line changed or added after the
// digest, a name noted twice) is no record at all, so none of its lines is believed.
TEST(SoundFileOwners, ReadsOnlyWhatItWritesAndWritesBackWhatItReads) {
    const std::string bell = "\tBell.m4r\n";
    const std::string good = "-\tA.m4r\n-3\tB.m4r\n7" + bell;
    const std::string seal = kit::crypto::Sha256::hexDigest("a file");
    // The heading of the version before bytes were noted.
    const auto earlier = [](const std::string& body) {
        return "tunavo sound file owners 2 " + kit::crypto::Sha256::hexDigest(body) + "\n" + body;
    };
    struct Case {
        const char* name;
        std::string text;
        bool read;
    };
    const std::vector<Case> cases = {
        {"owners of every kind", withDigest(good), true},
        {"an empty record", withDigest(""), true},
        {"the largest ID", withDigest("2147483647" + bell), true},
        {"the smallest ID", withDigest("-2147483648" + bell), true},
        {"one past the largest", withDigest("2147483648" + bell), false},
        {"one past the smallest", withDigest("-2147483649" + bell), false},
        {"a leading zero", withDigest("07" + bell), false},
        {"minus zero", withDigest("-0" + bell), false},
        {"a plus sign", withDigest("+7" + bell), false},
        {"a blank after the ID", withDigest("7 " + bell), false},
        {"no name", withDigest("7\t\n"), false},
        {"a name holding a tab", withDigest("7\tBell\t.m4r\n"), false},
        {"a name holding a separator", withDigest("7\ta/b.m4r\n"), false},
        {"no tab", withDigest("7 Bell.m4r\n"), false},
        {"a name noted twice, the later overriding", withDigest("7" + bell + "9" + bell), false},
        {"names out of order", withDigest("-3\tB.m4r\n-\tA.m4r\n"), false},
        {"a torn last line, digest and all", withDigest("7\tBell.m4r"), false},
        {"a torn write", withDigest(good).substr(0, withDigest(good).size() - 3), false},
        {"a line added after the digest", withDigest(good) + "9\tGong.m4r\n", false},
        {"a line changed", withDigest("7" + bell).replace(SoundFileOwners::Heading.size() + 66, 1, "9"),
         false},
        {"the lines of an earlier version", "103\tDup.m4r\n", false},
        {"another version's heading", "tunavo sound file owners 1 " + withDigest("").substr(27), false},
        {"bytes noted", withDigest("7\t1000\t" + seal + bell), true},
        {"bytes of the largest file",
         withDigest("7\t" + std::to_string(SoundFileOwners::MaxFileBytes) + "\t" + seal + bell), true},
        {"bytes of a file one past it",
         withDigest("7\t" + std::to_string(SoundFileOwners::MaxFileBytes + 1) + "\t" + seal + bell), false},
        {"an empty file", withDigest("7\t0\t" + seal + bell), true},
        {"a size with a leading zero", withDigest("7\t01000\t" + seal + bell), false},
        {"a size that is no number", withDigest("7\tx\t" + seal + bell), false},
        {"a seal a digit short", withDigest("7\t1000\t" + seal.substr(1) + bell), false},
        {"a seal in capitals", withDigest("7\t1000\t" + std::string(64, 'A') + bell), false},
        {"a size without a seal", withDigest("7\t1000" + bell), false},
        {"bytes for no sound", withDigest("-\t1000\t" + seal + bell), true},
        {"the earlier heading's lines", earlier("-\tA.m4r\n7" + bell), false},
        {"the earlier heading with bytes", earlier("7\t1000\t" + seal + bell), false},
        {"garbage", "\x01\xff garbage\n\n\t\t", false},
        {"nothing", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = SoundFileOwners::parse(c.text);
        EXPECT_EQ(record.has_value(), c.read);
        if (!record) {
            EXPECT_EQ(record.error().code, SoundFileOwners::DamagedError);
            continue;
        }
        EXPECT_EQ(SoundFileOwners::format(*record), c.text) << "written back as it was read";
    }
    const auto owners = SoundFileOwners::parse(withDigest(good));
    ASSERT_TRUE(owners);
    EXPECT_EQ(*owners, heldBy({{"A.m4r", std::nullopt}, {"B.m4r", -3}, {"Bell.m4r", 7}}));
}

// A record is refused whole past MaxBytes, and read up to it.
TEST(SoundFileOwners, ReadsARecordUpToItsLimit) {
    for (const uint64_t size : {SoundFileOwners::MaxBytes, SoundFileOwners::MaxBytes + 1}) {
        SCOPED_TRACE(size);
        const std::string head = withDigest("");
        const std::string line = "7\t.m4r\n";
        const size_t nameBytes = size - head.size() - line.size();
        const std::string text = withDigest("7\t" + std::string(nameBytes, 'a') + ".m4r\n");
        ASSERT_EQ(text.size(), size);
        EXPECT_EQ(SoundFileOwners::parse(text).has_value(), size <= SoundFileOwners::MaxBytes);
    }
}

// A note is on disk when it returns, and holds against every other sound: the name is the first
// noter's for good, until that one frees it. A name no record line can hold is not noted.
TEST(SoundFileOwners, ANoteIsOnDiskAndOnlyTheFirstHoldsTheName) {
    TemporaryHome home;
    EXPECT_EQ(SoundFileOwners::holdOf("Gong.m4r", 5), Hold::Free);
    ASSERT_TRUE(SoundFileOwners::noteOwner("Gong.m4r", 5));
    EXPECT_TRUE(SoundFileOwners::noteOwner("Gong.m4r", 5)) << "noted again by its holder";
    const auto taken = SoundFileOwners::noteOwner("Gong.m4r", 9);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code, SoundFileOwners::NameHeldError);
    EXPECT_EQ(SoundFileOwners::holdOf("Gong.m4r", 5), Hold::Own);
    EXPECT_EQ(SoundFileOwners::holdOf("Gong.m4r", 9), Hold::Other);
    ASSERT_TRUE(SoundFileOwners::noteOwner("Bell.m4r", -2));
    EXPECT_EQ(SoundFileOwners::parse(contentsOf(recordPath(home.path()))),
              heldBy({{"Bell.m4r", -2}, {"Gong.m4r", 5}}));

    for (const std::string name : {"", "Bell\t.m4r", "Bell\n7\tGong.m4r", "a/b.m4r"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(SoundFileOwners::noteOwner(name, 7).error().code, SoundFileOwners::BadNameError);
    }

    readAgain(home);
    EXPECT_EQ(SoundFileOwners::holdOf("Gong.m4r", 9), Hold::Other);

    EXPECT_TRUE(SoundFileOwners::releaseOwner("Gong.m4r", 9)) << "not its name: nothing to free";
    EXPECT_EQ(SoundFileOwners::holdOf("Gong.m4r", 5), Hold::Own);
    ASSERT_TRUE(SoundFileOwners::releaseOwner("Gong.m4r", 5));
    EXPECT_EQ(SoundFileOwners::holdOf("Gong.m4r", 9), Hold::Free);
    EXPECT_EQ(SoundFileOwners::parse(contentsOf(recordPath(home.path()))), heldBy({{"Bell.m4r", -2}}));
}

// A note that cannot reach the disk notes nothing and says why; the record on disk stays whole. A note
// after a record left torn writes a whole record again, the note a line of its own.
TEST(SoundFileOwners, ANoteThatCannotBeWrittenNotesNothing) {
    TemporaryHome home;
    ASSERT_TRUE(SoundFileOwners::noteOwner("Bell.m4r", 1));
    const std::string before = contentsOf(recordPath(home.path()));
    {
        FileSizeLimit full(before.size() + 4);
        const auto noted = SoundFileOwners::noteOwner("A much longer name than the limit allows.m4r", 2);
        ASSERT_FALSE(noted);
        EXPECT_NE(noted.error().code, SoundFileOwners::NameHeldError);
    }
    EXPECT_EQ(SoundFileOwners::holdOf("A much longer name than the limit allows.m4r", 3), Hold::Free);
    EXPECT_EQ(contentsOf(recordPath(home.path())), before);

    // Torn: the last line cut short. Read in a new run, it is no record; the next note writes one whole.
    { std::ofstream(recordPath(home.path()), std::ios::binary) << before.substr(0, before.size() - 2); }
    readAgain(home);
    EXPECT_EQ(SoundFileOwners::holdOf("Bell.m4r", 2), Hold::Free);
    ASSERT_TRUE(SoundFileOwners::noteOwner("Chime.m4r", 12));
    EXPECT_EQ(SoundFileOwners::parse(contentsOf(recordPath(home.path()))), heldBy({{"Chime.m4r", 12}}));
}

// What each sound names its file once the record is loaded at launch, whatever became of the record, and
// files that earlier versions wrote: a catalogue sound never takes a file by its name (its download proves
// a file of its name its own, SoundFiles.h), a ringtone of the user's keeps its own, and no file is moved,
// renamed or removed.
TEST(SoundFileOwners, LoadingGivesEachFileToTheOneSoundThatCanOwnIt) {
    const std::string lrm = "\xE2\x80\x8E";  // a left-to-right mark: named so before marks joined the rules
    struct Case {
        const char* name;
        std::optional<std::string> record;  // the text planted; none: no record
        std::vector<std::pair<int32_t, std::string>> sounds;
        std::vector<std::string> library, documents;  // the files planted
        std::map<int32_t, std::string> stems;         // what each sound names its file then
        bool unwritable = false;
    };
    const std::string gongOfNine = withDigest("9\tGong.m4r\n");
    const std::vector<Case> cases = {
        {"no record: a file of a title's name is no sound's until the served bytes prove it",
         std::nullopt,
         {{5, "Gong"}},
         {"Gong.m4r"},
         {"Gong.m4r"},
         {{5, "Gong ~5"}}},
        {"no record: two sounds of one title each fetch their own",
         std::nullopt,
         {{103, "Dup"}, {104, "Dup"}},
         {"Dup.m4r", "Dup ~103.m4r"},
         {"Dup.m4r"},
         {{103, "Dup ~103 ~2"}, {104, "Dup ~104"}}},
        {"garbage for a record",
         "\x01garbage\n\n",
         {{103, "Dup"}, {104, "Dup"}},
         {"Dup.m4r"},
         {},
         {{103, "Dup ~103"}, {104, "Dup ~104"}}},
        {"an earlier version's lines, one forged",
         "104\tDup.m4r\n103\tDup.m4r\n",
         {{103, "Dup"}, {104, "Dup"}},
         {"Dup.m4r"},
         {},
         {{103, "Dup ~103"}, {104, "Dup ~104"}}},
        {"a line forged into a good record",
         withDigest("104\tDup.m4r\n") + "103\tDup.m4r\n",
         {{103, "Dup"}, {104, "Dup"}},
         {"Dup.m4r"},
         {},
         {{103, "Dup ~103"}, {104, "Dup ~104"}}},
        {"a good record is believed",
         gongOfNine,
         {{5, "Gong"}, {9, "Gong"}},
         {"Gong.m4r"},
         {},
         {{5, "Gong ~5"}, {9, "Gong"}}},
        {"a record that cannot be written: the adoption holds for the run",
         std::nullopt,
         {{5, "Gong"}},
         {"Gong.m4r"},
         {},
         {{5, "Gong ~5"}},
         true},
        {"a ringtone of the user's holds its name",
         std::nullopt,
         {{-1, "Gong"}, {5, "Gong"}},
         {"Gong.m4r"},
         {"Gong.m4r"},
         {{-1, "Gong"}, {5, "Gong ~5"}}},
        {"a file nobody of the catalogue could have named", std::nullopt, {}, {"Stray.m4r"}, {}, {}},
        {"a title like a repaired name is repaired itself",
         std::nullopt,
         {{103, "Dup"}, {200, "Dup ~103"}},
         {"Dup ~103.m4r"},
         {},
         {{103, "Dup"}, {200, "Dup ~103 ~200"}}},
        {"an earlier version's name with one possible owner, not proved",
         std::nullopt,
         {{1, "Ring" + lrm + "Tone"}},
         {"Ring" + lrm + "Tone.m4r"},
         {"Ring" + lrm + "Tone.m4r"},
         {{1, "Ring_Tone ~1"}}},
        {"an earlier version's name with two",
         std::nullopt,
         {{1, "Ring" + lrm + "Tone"}, {2, "Ring" + lrm + "Tone"}},
         {"Ring" + lrm + "Tone.m4r"},
         {},
         {{1, "Ring_Tone ~1"}, {2, "Ring_Tone ~2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        std::map<std::string, std::string> planted;
        for (const auto& [folder, names] : {std::pair(std::string("/Library/"), c.library),
                                            std::pair(std::string("/Documents/"), c.documents)}) {
            for (const auto& name : names) {
                const std::string path = home.path() + folder + name;
                kit::testing::writeText(path, "file " + path);
                planted[path] = "file " + path;
            }
        }
        if (c.record) kit::testing::writeText(recordPath(home.path()), *c.record);
        std::map<int32_t, std::shared_ptr<Sound>> sounds;
        for (const auto& [id, title] : c.sounds) sounds[id] = makeSound(id, title);
        {
            std::optional<FileSizeLimit> full;
            if (c.unwritable) full.emplace(0);
            const auto loaded = SoundFileOwners::load(Sound::fileClaimants(sounds));
            const bool goodRecord = !c.record || SoundFileOwners::parse(*c.record).has_value();
            EXPECT_EQ(loaded.has_value(), goodRecord && !c.unwritable)
                << (loaded ? "" : loaded.error().toString());
        }
        for (const auto& [id, stem] : c.stems) EXPECT_EQ(sounds[id]->fileStem(), stem) << id;
        for (const auto& [path, text] : planted) EXPECT_EQ(contentsOf(path), text) << "left as it was";
        if (c.unwritable) continue;
        // Written whole, and read back the same in the next run.
        ASSERT_TRUE(SoundFileOwners::parse(contentsOf(recordPath(home.path()))));
        { TemporaryHome elsewhere; }
        kit::Sandbox::setHome(home.path());
        ASSERT_TRUE(SoundFileOwners::load(Sound::fileClaimants(sounds)));
        for (const auto& [id, stem] : c.stems) EXPECT_EQ(sounds[id]->fileStem(), stem) << id << " again";
    }
}

// A ringtone the user made before and after a catalogue sound of its title took its name: whichever
// noted the name first holds it, and the other names its file apart.
TEST(SoundFileOwners, AUserRingtoneAndACatalogueSoundOfOneTitleNeverShareAName) {
    {
        TemporaryHome home;
        auto catalogue = makeSound(5, "Gong");
        ASSERT_TRUE(SoundFileOwners::noteOwner("Gong.m4r", -1)) << "the user's ringtone first";
        ASSERT_TRUE(SoundFiles::claimDownloadName(*catalogue));
        EXPECT_EQ(catalogue->fileName(), "Gong ~5.m4r");
        EXPECT_EQ(makeSound(-1, "Gong")->fileName(), "Gong.m4r");
    }
    {
        TemporaryHome home;
        auto catalogue = makeSound(5, "Gong");
        ASSERT_TRUE(SoundFiles::claimDownloadName(*catalogue));
        EXPECT_EQ(catalogue->fileName(), "Gong.m4r");
        EXPECT_EQ(SoundFileOwners::noteOwner("Gong.m4r", -1).error().code, SoundFileOwners::NameHeldError)
            << "the ringtone made after it is named apart (the editor numbers it)";
        EXPECT_EQ(catalogue->fileName(), "Gong.m4r");
    }
}

// Who may take or free a name: a ringtone the user made takes over only another ringtone's name (its file
// gone), never a catalogue sound's or no sound's; a sound frees only a name it holds, never one held by no
// sound or another.
TEST(SoundFileOwners, ARingtoneTakesOverOnlyARingtonesNameAndASoundFreesOnlyItsOwn) {
    struct Case {
        const char* name;
        std::optional<int32_t> holder;  // of "Gong.m4r" before; none: no sound
        bool ringtoneTakesIt;           // noteRingtone("Gong.m4r", -2)
    };
    const std::vector<Case> cases = {
        {"another ringtone's", -1, true},
        {"a catalogue sound's", 5, false},
        {"no sound's", std::nullopt, false},
        {"its own", -2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        kit::testing::writeText(recordPath(home.path()),
                                withDigest((c.holder ? std::to_string(*c.holder) : "-") + "\tGong.m4r\n"));
        readAgain(home);
        for (const int32_t other : {7, -7}) {
            if (c.holder == other) continue;
            EXPECT_TRUE(SoundFileOwners::releaseOwner("Gong.m4r", other)) << "nothing to free";
            EXPECT_EQ(SoundFileOwners::noteOf("Gong.m4r"), (SoundFileOwners::Note{c.holder, std::nullopt}))
                << other << " frees nothing it does not hold";
        }
        const auto taken = SoundFileOwners::noteRingtone("Gong.m4r", -2);
        EXPECT_EQ(taken.has_value(), c.ringtoneTakesIt);
        if (!taken) EXPECT_EQ(taken.error().code, SoundFileOwners::NameHeldError);
        EXPECT_EQ(SoundFileOwners::holdOf("Gong.m4r", -2), c.ringtoneTakesIt ? Hold::Own : holdOf(c.holder));
        readAgain(home);
        EXPECT_EQ(SoundFileOwners::holdOf("Gong.m4r", -2), c.ringtoneTakesIt ? Hold::Own : holdOf(c.holder))
            << "on disk";
    }
}

// A record is a claim, not a proof: owners swapped between two lines and the record's digest computed
// again give no sound the other's file (its bytes are sealed with its owner's ID).
TEST(SoundFileOwners, ARecordWhoseOwnersWereSwappedGivesNoSoundAnothersFile) {
    struct Case {
        const char* name;
        int32_t firstID;
        std::string firstTitle, firstFolder;
        int32_t secondID;
        std::string secondTitle;
    };
    const std::vector<Case> cases = {
        {"two catalogue sounds of one title", 101, "Dup", "Library", 102, "Dup"},
        {"a render of the user's and a catalogue sound", -1, "Gong", "Documents", 5, "Gong"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        auto first = makeSound(c.firstID, c.firstTitle);
        auto second = makeSound(c.secondID, c.secondTitle);
        // Each file written and noted as the application writes it.
        const auto write = [&](const Sound& sound, const std::string& folder, const std::string& text) {
            const std::string path = home.path() + "/" + folder + "/" + *sound.fileName();
            kit::testing::writeText(path, text);
            ASSERT_TRUE(SoundFileOwners::noteBytes(*sound.fileName(), *sound.ID(),
                                                   *SoundFileOwners::bytesOf(path, *sound.ID())));
        };
        write(*first, c.firstFolder, "the first one's");
        ASSERT_TRUE(SoundFiles::claimDownloadName(*second));
        write(*second, "Library", "the second one's");
        ASSERT_TRUE(SoundFiles::ownFile(*first));
        ASSERT_TRUE(SoundFiles::ownFile(*second));
        const std::string firstName = *first->fileName(), secondName = *second->fileName();
        ASSERT_NE(firstName, secondName);

        // The owners of the two lines swapped, the heading's digest made to match.
        std::string text = contentsOf(recordPath(home.path()));
        std::string body = text.substr(text.find('\n') + 1);
        const auto ownerOf = [&](const std::string& name) {
            const size_t end = body.find("\t" + name + "\n");
            const size_t start = body.rfind('\n', body.rfind('\t', end - 1)) + 1;
            return std::pair(start, body.find('\t', start) - start);
        };
        const auto [firstAt, firstSize] = ownerOf(firstName);
        const auto [secondAt, secondSize] = ownerOf(secondName);
        const std::string firstOwner = body.substr(firstAt, firstSize);
        const std::string secondOwner = body.substr(secondAt, secondSize);
        if (firstAt < secondAt) {
            body.replace(secondAt, secondSize, firstOwner);
            body.replace(firstAt, firstSize, secondOwner);
        } else {
            body.replace(firstAt, firstSize, secondOwner);
            body.replace(secondAt, secondSize, firstOwner);
        }
        kit::testing::writeText(recordPath(home.path()), withDigest(body));
        readAgain(home);
        ASSERT_TRUE(SoundFileOwners::load({}));
        EXPECT_EQ(second->fileName(), firstName) << "the forged record is read";

        for (const auto& sound : {first, second}) {
            SCOPED_TRACE(*sound->ID());
            const auto own = SoundFiles::ownFile(*sound);
            EXPECT_FALSE(own) << *own;
        }
        EXPECT_EQ(kit::testing::readText(home.path() + "/" + c.firstFolder + "/" + firstName),
                  "the first one's");
    }
}

}  // namespace
}  // namespace tunavo
