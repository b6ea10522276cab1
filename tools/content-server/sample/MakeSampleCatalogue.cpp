// make-sample-catalogue CATALOGUE_FOLDER PRIVATE_KEY_PATH: writes the sample catalogue the content server
// serves by default (the feed, short AAC tones as ".m4r" files, the cover pictures of the sounds with
// affiliate links, the public key) and the matching private key for the application's bundle. Run by the
// build; every run makes a fresh key pair.
#include <cairo.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kit/base/Log.h"
#include "kit/media/AudioFileEncoder.h"
#include "tools/content-server/ContentServer.h"

namespace {

namespace fs = std::filesystem;
using tunavo::content::ArtFolderName;
using tunavo::content::ServerPlaceholder;

constexpr int KeyBits = 2048;
// The encoder settings and the conversion from time to samples both use this rate; two different
// values would shift a tone's pitch and length.
constexpr int SampleRate = 44100;
constexpr double Pi = 3.14159265358979323846;
// Cover pictures: "<ArtFolderName>/<id>.png", square, drawn here.
constexpr int ArtSize = 120;

// feedText puts these strings between quotes in the XML as they stand, so they may hold no quote,
// ampersand or angle bracket; anything unusual has to be percent-encoded in the table.
struct SampleSound {
    // Has to be unique, since it names the files: sound 7 gets "007.m4r" and, with affiliate
    // links, would get "7.png". Pitch, length and cover colour are derived from it too.
    int id;
    const char* title;  // as the feed writes it: "+" for a space, percent escapes
    const char* type;
    const char* info;
    // Read twice: main draws the cover for it and feedText writes the link attributes. Both tests
    // must stay alike, or the feed names a picture that was not drawn.
    bool affiliate;
};

// A few dozen sounds: plain, "+"-spaced and percent-encoded titles (some outside ASCII), a few with
// affiliate links.
const std::vector<SampleSound> Sounds = {
    {1, "Bell+Ring", "Ringtone", "Classic+bell", false},
    {2, "Morning%20Birds", "Ringtone", "Nature", true},
    {3, "Caf%C3%A9+Chime", "Alert", "A+chime+from+a+caf%C3%A9", false},
    {4, "Retro+Phone", "Ringtone", "Old+phone", false},
    {5, "Laser+Zap", "Effect", "Sci-fi", true},
    {6, "Drum+Roll", "Effect", "Percussion", false},
    {7, "Soft+Marimba", "Ringtone", "Mallets", false},
    {8, "Ding%21", "Alert", "Short", false},
    {9, "Piano+Rise", "Ringtone", "Piano", true},
    {10, "Water+Drop", "Alert", "Nature", false},
    {11, "Synth+Pulse", "Ringtone", "Electronic", false},
    {12, "Doorbell", "Alert", "Home", false},
    {13, "Cuckoo", "Effect", "Clock", false},
    {14, "%E6%97%A5%E3%81%AE%E5%87%BA", "Ringtone", "Sunrise", false},
    {15, "Harp+Glissando", "Ringtone", "Strings", true},
    {16, "Whistle", "Effect", "Human", false},
    {17, "Sonar", "Alert", "Submarine", false},
    {18, "Guitar+Strum", "Ringtone", "Strings", false},
    {19, "Pop%2BFizz", "Effect", "Bubbles", false},
    {20, "Wind+Chimes", "Ringtone", "Garden", false},
    {21, "Alarm+Clock", "Alert", "Wake+up", false},
    {22, "Owl+Hoot", "Effect", "Night", false},
    {23, "Xylophone", "Ringtone", "Mallets", false},
    {24, "Coin", "Effect", "Game", true},
    {25, "Tr%C3%A4umerei", "Ringtone", "Dream", false},
    {26, "Beep+Beep", "Alert", "Simple", false},
    {27, "Thunder", "Effect", "Weather", false},
    {28, "Flute+Trill", "Ringtone", "Woodwind", false},
    {29, "Bubble+Pop", "Alert", "Water", false},
    {30, "Gong", "Effect", "Temple", false},
};

// Goes into the second feed's file name alone. The German words come from the collections'
// translated titles, so another locale needs both changed.
constexpr const char* TranslatedLocale = "de";

// The tag becomes the XML element's name. The titles are plain UTF-8, unlike the percent-encoded
// titles of the sounds.
struct SampleCollection {
    const char* tag;  // "t": by type, "c": by category
    const char* title;
    const char* translatedTitle;  // in German; empty: none
    // Ids from the Sounds table, put into the feed in this order. Nothing checks them against that
    // table, so a removed sound must be taken out here by hand.
    std::vector<int> ids;
};

// "Ringtones", "Alerts" and "Effects" repeat the sounds' types by hand: 13 + 8 + 9 entries cover
// the 30 sounds once. A new sound or a changed type needs its list edited too. In the titles, a
// hex escape swallows any hex digit that follows it, so a letter from a to f right after one needs
// the literal split.
const std::vector<SampleCollection> Collections = {
    {"t", "New", "", {30, 29, 28, 27, 26, 25, 24, 23}},
    {"t", "Popular", "", {1, 2, 3, 9, 11, 15, 18, 20}},
    {"t", "Ringtones", "Klingelt\xC3\xB6ne", {1, 2, 4, 7, 9, 11, 14, 15, 18, 20, 23, 25, 28}},
    {"t", "Alerts", "Hinweist\xC3\xB6ne", {3, 8, 10, 12, 17, 21, 26, 29}},
    {"t", "Effects", "", {5, 6, 13, 16, 19, 22, 24, 27, 30}},
    {"c", "Nature", "Natur", {2, 10, 20, 22, 27}},
    {"c", "Music", "Musik", {7, 9, 15, 18, 23, 25, 28}},
    {"c", "Classic", "", {1, 4, 12, 13, 21}},
    {"c", "Electronic", "", {5, 11, 17, 24, 26}},
    {"c", "Fun", "Spa\xC3\x9F", {6, 8, 16, 19, 29, 30}},
};

// Returns false so that a caller can report and give up in one return statement.
bool fail(const std::string& what) {
    std::fprintf(stderr, "make-sample-catalogue: %s\n", what.c_str());
    return false;
}

// Both files come from one key object, so they match each other and replace the pair of an earlier
// run together.
bool writeKeys(const fs::path& privatePath, const fs::path& publicPath) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(KeyBits), &EVP_PKEY_free);
    if (!key) return fail("cannot make an RSA key");
    // False when the file can't be opened as well as when the PEM writer fails. The BIO closes as
    // the lambda returns, so the first file is closed before the second is begun.
    auto writePem = [&](const fs::path& path, bool isPrivate) {
        std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(path.c_str(), "w"), &BIO_free);
        if (!file) return false;
        // With a null cipher and no passphrase the private key is written as unencrypted PEM,
        // readable without a password.
        return isPrivate ? PEM_write_bio_PrivateKey(file.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                                    nullptr) == 1
                         : PEM_write_bio_PUBKEY(file.get(), key.get()) == 1;
    };
    if (!writePem(privatePath, true)) return fail("cannot write " + privatePath.string());
    if (!writePem(publicPath, false)) return fail("cannot write " + publicPath.string());
    return true;
}

// A struck tone: a fundamental and an octave, fading out over `seconds`.
bool writeTone(const fs::path& path, double frequency, double seconds) {
    kit::AudioEncoderSettings settings;
    settings.muxer = "ipod";
    settings.codec = "aac";
    settings.sampleRate = SampleRate;
    settings.channels = 2;
    settings.bitRate = kit::kAACBitRate;
    auto encoder = kit::AudioFileEncoder::create(path.string(), settings);
    if (!encoder) return fail(encoder.error().toString());
    // Samples per channel, with the fraction dropped: 0.6 s gives 26460.
    auto frames = static_cast<uint32_t>(seconds * SampleRate);
    std::vector<int16_t> left(frames), right(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / SampleRate;
        // The decay is scaled by the length, so a tone of any length ends at e^-3, about 5% of its
        // level. The second factor rises from 0 to 1 over the first 5 ms (t * 200), which avoids
        // the click of a sudden start.
        double envelope = std::exp(-3.0 * t / seconds) * std::min(1.0, t * 200);
        // The two weights add up to 0.85, so the peak stays within 0.85 * 20000 = 17000 and the
        // casts to 16 bits can't overflow. Louder weights or factors must keep the product below
        // 32767.
        double sample = 0.6 * std::sin(2 * Pi * frequency * t) + 0.25 * std::sin(4 * Pi * frequency * t);
        left[i] = static_cast<int16_t>(envelope * sample * 20000);
        right[i] = static_cast<int16_t>(envelope * sample * 18000);
    }
    // One array per channel, left first; the number of pointers must match settings.channels, and
    // the count passed is per channel.
    const int16_t* channels[] = {left.data(), right.data()};
    if (auto written = (*encoder)->write(channels, frames); !written) return fail(written.error().toString());
    if (auto finished = (*encoder)->finish(); !finished) return fail(finished.error().toString());
    return true;
}

// A cover picture: a disc in a colour of the sound's own on a dark square.
bool writeArt(const fs::path& path, int id) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, ArtSize, ArtSize);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.14);
    cairo_paint(cr);
    // 47 and 360 share no factor, so hues repeat only after 360 ids and neighbours lie far apart:
    // sound 2 gets 94/360, sound 5 gets 235/360.
    const double hue = (id * 47 % 360) / 360.0;
    // Three sine waves a third of a turn apart stand in for a hue conversion; the result stays
    // within cairo's range of 0 to 1.
    auto channel = [hue](double shift) { return 0.5 + 0.5 * std::sin(2 * Pi * (hue + shift)); };
    cairo_set_source_rgb(cr, channel(0), channel(1.0 / 3), channel(2.0 / 3));
    cairo_arc(cr, ArtSize / 2.0, ArtSize / 2.0, ArtSize * 0.38, 0, 2 * Pi);
    cairo_fill(cr);
    // A small disc in the background colour leaves a hole in the middle. cairo_fill has cleared
    // the earlier path, so the new arc isn't joined to the old one.
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.14);
    cairo_arc(cr, ArtSize / 2.0, ArtSize / 2.0, ArtSize * 0.08, 0, 2 * Pi);
    cairo_fill(cr);
    cairo_destroy(cr);
    // Cairo returns an inert surface rather than null when it can't make one, so that failure
    // shows up here as a status. The result is kept because the surface must still be released
    // before returning.
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written || fail("cannot write " + path.string());
}

// Names the file in main and its address in the feed, so both have to go through here. An id over
// 999 gets a longer name and isn't cut.
std::string soundFileName(int id) {
    return kit::format("%03d.m4r", id);
}

// The feed; with `translated`, the German feed, which carries the collections' translated titles.
std::string feedText(bool translated) {
    std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n";
    for (const auto& collection : Collections) {
        std::string ids;
        // The comma goes before every id but the first: "2,10,20,22,27" for "Nature".
        for (int id : collection.ids) ids += (ids.empty() ? "" : ",") + std::to_string(id);
        feed += kit::format("  <%s t=\"%s\"", collection.tag, collection.title);
        // A collection without a translation gets no "lt" attribute, even in the German feed; this
        // attribute is the one difference between the two feeds.
        if (translated && *collection.translatedTitle)
            feed += kit::format(" lt=\"%s\"", collection.translatedTitle);
        feed += kit::format(" v=\"%s\"/>\n", ids.c_str());
    }
    for (const auto& sound : Sounds) {
        // "d" alternates between 2 for odd ids and 1 for even ones. The placeholder goes out
        // unchanged in front of the path.
        feed += kit::format("  <s id=\"%d\" d=\"%d\" t=\"%s\" i=\"%s\" c=\"%s\" u=\"%s/sounds/%s\"", sound.id,
                            1 + sound.id % 2, sound.title, sound.info, sound.type, ServerPlaceholder,
                            soundFileName(sound.id).c_str());
        // The doubled percent signs come out as one, so the slashes of these addresses are written
        // as "%2F": sound 2's picture ends in "%2Fart%2F2.png".
        if (sound.affiliate) {
            feed += kit::format(
                " aiu=\"%s%%2Fart%%2F%d.png\" atu=\"%s%%2Ftracks%%2F%d\" aru=\"%s%%2Fbuy%%2F%d\"",
                ServerPlaceholder, sound.id, ServerPlaceholder, sound.id, ServerPlaceholder, sound.id);
        }
        feed += "/>\n";
    }
    return feed + "</root>\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-sample-catalogue CATALOGUE_FOLDER PRIVATE_KEY_PATH\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const fs::path privateKey = argv[2];
    // Not looked at after these calls: a folder that couldn't be made shows up when a file in it
    // can't be written. A bare key file name has an empty parent, and the key then goes into the
    // current folder.
    std::error_code error;
    fs::create_directories(folder / tunavo::content::SoundsFolderName, error);
    fs::create_directories(folder / ArtFolderName, error);
    fs::create_directories(privateKey.parent_path(), error);
    if (!writeKeys(privateKey, folder / tunavo::content::PublicKeyFileName)) return 1;
    for (const auto& sound : Sounds) {
        // Semitone steps upwards from 330 Hz: id 12 gives 660 Hz, id 23 about 1246 Hz, and id 24
        // wraps round to 330 Hz.
        double frequency = 330.0 * std::pow(2.0, (sound.id % 24) / 12.0);
        // Lengths run from 0.6 s (id 5) to 1.0 s (id 4).
        double seconds = 0.6 + 0.1 * (sound.id % 5);
        if (!writeTone(folder / tunavo::content::SoundsFolderName / soundFileName(sound.id), frequency,
                       seconds)) {
            return 1;
        }
        const auto art = folder / ArtFolderName / kit::format("%d.png", sound.id);
        if (sound.affiliate && !writeArt(art, sound.id)) return 1;
    }
    // The feeds come last, once the sounds and pictures they name exist; a failure above returns
    // before either is touched.
    std::ofstream(folder / tunavo::content::FeedFileName, std::ios::binary) << feedText(false);
    std::ofstream(folder / tunavo::content::localizedFeedFileName(TranslatedLocale), std::ios::binary)
        << feedText(true);
    return 0;
}
