// make-sample-wall WALL_FOLDER RESOURCES_FOLDER: writes the sample promotion wall that the content server
// serves (help pages per language, the promoted-apps page per family and country as an encrypted ".data"
// zip, the style sheet and the pictures, the keys) and, into the application's bundle, the wall's
// configuration "Lumora-Config.plist" and the baked pages the wall starts from. Run by the build; every
// run makes fresh SDK and AES keys for both device families.
#include <cairo.h>
#include <openssl/rand.h>
#include <zip.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/base/Log.h"
#include "kit/crypto/Sha256.h"
#include "kit/foundation/data/PropertyList.h"
#include "tools/content-server/WallSample.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace tunavo::content;

// These names are the keys of the WallKeys map and of the configuration's codes, and in lower case
// the baked folders. A family added here gets keys, server pages and baked pages without further
// changes.
constexpr const char* Families[] = {"iPhone", "iPad"};
constexpr const char* ConfigFileName = "Lumora-Config.plist";
constexpr const char* BakedFolderName = "LumoraBaked";
constexpr const char* HelpPage = "Help";
constexpr const char* MorePage = "More";
constexpr const char* StyleSheetName = "help.css";
constexpr const char* HelpPictureName = "help-logo.png";
constexpr const char* Publisher = "Orvane";
constexpr const char* StoreAddress = "https://itunes.apple.com/app/";
constexpr double Pi = 3.14159265358979323846;
// In characters, one byte each: 16 bytes are exactly an AES-128 key, and encryptWallDocument
// refuses a longer text. The SDK key shares the length.
constexpr size_t KeyLength = 16;
// The countries with a page of their own; every other gets the worldwide one.
const std::vector<std::string> PageCountries = {WallDefaultCountry, "DE"};
// Banner pictures in three widths (pixels), as their "images_set" names them.
const std::vector<std::pair<int, int>> BannerSizes = {{300, 533}, {600, 1066}, {900, 1600}};

// The colour parts run from 0 to 1, as cairo takes them; drawPicture uses them at the top of the
// picture and 40% of them at the bottom.
struct PromotedApp {
    const char* name;
    const char* schema;
    const char* appId;
    double red, green, blue;
};

// Addressed by position: the banners' "app" fields and wallInfo count on entry 0 being the premium
// app and entries 1 and 2 the standard ones. Inserting or reordering entries means changing both.
const PromotedApp Apps[] = {
    {"Piano Lessons", "orvanepiano", "id1000000002", 0.20, 0.35, 0.75},
    {"Drum Pads", "orvanedrums", "id1000000003", 0.75, 0.30, 0.20},
    {"Pocket Tuner", "orvanetuner", "id1000000004", 0.20, 0.60, 0.35},
};

struct BannerSpec {
    // Part of the picture's file name, so two banners with one id would overwrite each other's
    // pictures.
    const char* id;
    const char* type;
    const char* language;
    // Index into Apps, used without a range check.
    int app;
    // Goes out as the banner's "description"; drawPicture isn't given it.
    const char* line;  // the picture's second line
};

// The order within an app counts: it decides which bar is lit in the picture and the order of the
// banners in the page's lists.
const BannerSpec Banners[] = {
    {"b101", "upgrade", "en", 0, "Upgrade to all lessons"}, {"b102", "premium", "en", 0, "Learn to play"},
    {"b103", "premium", "de", 0, "Klavier lernen"},         {"b201", "premium", "en", 1, "Tap the beat"},
    {"b202", "premium", "en", 1, "Sixteen pads"},           {"b203", "premium", "de", 1, "Schlagzeug"},
    {"b301", "premium", "en", 2, "Always in tune"},         {"b302", "premium", "de", 2, "Immer gestimmt"},
};

// The documents carry this address and writeBakedPages hashes it for file names, so both must take
// it from here: a difference of one character gives another hash. The name isn't escaped and has
// to be fit for an address as it stands.
std::string fileAddress(const std::string& name) {
    return std::string(WallContentAddress) + "/" + WallFilesFolderName + "/" + name;
}

// For example "b101-300x533.png".
std::string bannerFileName(const BannerSpec& banner, std::pair<int, int> size) {
    return kit::format("%s-%dx%d.png", banner.id, size.first, size.second);
}

// 16 letters and digits from OpenSSL's generator (bytes past the last whole multiple of 62 are drawn again,
// so every character is equally likely).
bool randomKey(std::string& key) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Without the literal's closing null byte: 62 characters.
    constexpr unsigned Count = sizeof Alphabet - 1;
    key.clear();
    while (key.size() < KeyLength) {
        unsigned char byte = 0;
        if (RAND_bytes(&byte, 1) != 1) return false;
        // 256 / 62 is 4, so bytes from 248 up are dropped. Kept, they would make the first eight
        // letters turn up for five byte values instead of four.
        if (byte >= (256 / Count) * Count) continue;
        key.push_back(Alphabet[byte % Count]);
    }
    return true;
}

// The result of making the folder isn't looked at, because opening the file then fails and the
// stream carries that failure to the end. Flushing before the test matters: text still in the
// buffer would hide a full disk.
bool writeText(const fs::path& path, const std::string& text) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// Replaces an existing target, and returns false if the source is missing or the copy fails.
bool copyFile(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) && !error;
}

// A banner picture: the app's colour as a gradient, a light disc for its icon and, below it, one bar per
// banner of the app, the banner's own bar lit, so that each picture tells which banner it is. Drawn
// without text: the toy text interface would bring fontconfig's process-wide caches along.
bool drawPicture(const fs::path& path, int width, int height, const PromotedApp& app, int mark, int marks) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgb(gradient, 0, app.red, app.green, app.blue);
    cairo_pattern_add_color_stop_rgb(gradient, 1, app.red * 0.4, app.green * 0.4, app.blue * 0.4);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
    // A tenth of the width; disc and bar height scale with it, so the three banner widths show the
    // same picture. At 300 pixels the disc's radius is 66.
    double unit = width / 10.0;
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_arc(cr, width / 2.0, height * 0.35, unit * 2.2, 0, 2 * Pi);
    cairo_fill(cr);
    for (int i = 0; i < marks; ++i) {
        cairo_set_source_rgba(cr, 1, 1, 1, i == mark ? 0.95 : 0.35);
        // The bars share the middle 60% of the width, with a tenth of each share left free on
        // either side. At 300 pixels and three marks a share is 60, so the second bar starts at 60
        // + 60 + 6 = 126 and is 48 wide.
        double barWidth = width * 0.6 / marks;
        cairo_rectangle(cr, width * 0.2 + i * barWidth + barWidth * 0.1, height * 0.7, barWidth * 0.8,
                        unit * 0.6);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    // Kept in a variable, since the surface has to be released whether or not the file was
    // written.
    bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!written) std::fprintf(stderr, "make-sample-wall: cannot write %s\n", path.c_str());
    return written;
}

// The image addresses come from bannerFileName, as do the files drawn by writeServerFolder, so the
// names agree.
json bannerJson(const BannerSpec& banner) {
    const PromotedApp& app = Apps[banner.app];
    json images = json::object();
    for (auto size : BannerSizes)
        images[kit::format("%dx%d", size.first, size.second)] = fileAddress(bannerFileName(banner, size));
    // The JSON library reads a brace list as an object when every element is a pair starting with
    // a string; one entry of another shape would turn the whole value into an array. The ordered
    // type keeps the members in this order.
    return {{"banner_id", banner.id},
            {"type", banner.type},
            {"name", app.name},
            {"description", banner.line},
            {"app_price", "0.99"},
            {"app_schema", app.schema},
            {"app_additional_schema", ""},
            {"app_url", std::string(StoreAddress) + app.appId},
            {"images_set", images},
            {"language_code", banner.language},
            {"socialType", ""}};
}

// Without a type, banners of every type match. The table's order is kept, and no match gives an
// empty array: app 1 in "en" gives b201 and b202.
json bannersOf(int app, const char* language, const char* type = nullptr) {
    json list = json::array();
    for (const auto& banner : Banners) {
        // Wrapped in std::string to compare the text; == on two char pointers would compare
        // addresses.
        if (banner.app == app && std::string(banner.language) == language &&
            (!type || std::string(banner.type) == type)) {
            list.push_back(bannerJson(banner));
        }
    }
    return list;
}

// The shape of "banners" is the caller's choice: the premium slot passes language, then type, then
// list, the standard slots language, then list.
json slotJson(int app, const char* type, json banners) {
    return {{"receiver_app_id", Apps[app].appId},
            {"type", type},
            {"publisher", Publisher},
            {"app_schema", Apps[app].schema},
            {"app_additional_schema", ""},
            {"banners", std::move(banners)}};
}

// The promoted-apps page: one premium slot (upgrade and premium banners in English, premium in German)
// and two standard slots.
json wallInfo(const std::string& pageNumber, const std::string& country) {
    // json::array is spelled out because a brace list around a single value can be taken for a
    // copy of that value instead of an array holding it.
    json premium = json::array({slotJson(
        0, "premium",
        {{"en", {{"upgrade", bannersOf(0, "en", "upgrade")}, {"premium", bannersOf(0, "en", "premium")}}},
         {"de", {{"premium", bannersOf(0, "de", "premium")}}}})});
    json standard = json::array();
    for (int app : {1, 2})
        standard.push_back(
            slotJson(app, "standard", {{"en", bannersOf(app, "en")}, {"de", bannersOf(app, "de")}}));
    // Only the page number and the country differ from call to call. The server's pages carry "1"
    // and the baked ones "0", which tells the two copies apart.
    return {{"pageNumber", pageNumber},
            {"platform", "ios"},
            {"currentAppId", "id1000000001"},
            {"currentCountryCode", country},
            {"defaultLanguage", "en"},
            {"lumoraTemplate", "carousel"},
            {"publisher", Publisher},
            {"holdUntilRelease", false},
            {"latestAppVersion", 10000},
            {"hideInstalledApplications", false},
            {"slots", {{"premium", premium}, {"standard", standard}, {"social", json::array()}}},
            {"affiliates",
             {{"WW", {{"country_marker", ""}, {"partner_marker", "at=1000orv"}}},
              {"DE", {{"country_marker", "de"}, {"partner_marker", "at=1000orv"}}}}},
            {"badgesDelay", 3},
            {"badgesInterval", 7},
            {"allBadges", json::object()},
            {"badgesDeniedCountries", json::array()}};
}

// Any language but "de" gets the English text.
json helpDocument(const std::string& language, bool baked) {
    bool german = language == "de";
    std::string title = german ? "Hilfe" : "Help";
    std::string text =
        german ? "Tippe auf einen Klang, um ihn zu h\xC3\xB6ren, und halte ihn, um ihn zu bearbeiten."
               : "Tap a sound to hear it, and hold it to edit it.";
    // Marks the baked copy, so that a reader can see which of the two is on screen.
    if (baked) text += german ? " (Offline-Kopie)" : " (offline copy)";
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
                       "</title><link rel=\"stylesheet\" href=\"" + fileAddress(StyleSheetName) +
                       "\"></head><body><img src=\"" + fileAddress(HelpPictureName) + "\" alt=\"\"><h1>" +
                       title + "</h1><p>" + text + "</p></body></html>";
    // "files" lists the two addresses the HTML refers to, and writeBakedPages copies the same two
    // pictures and styles. A further file in the HTML needs adding in both places. Two bare
    // strings aren't pairs, so the inner braces become an array.
    return {{"html", html}, {"files", {fileAddress(StyleSheetName), fileAddress(HelpPictureName)}}};
}

// A ".data" page: a zip whose last entry is the encrypted document (an earlier entry shows that only the
// last one counts).
bool writeDataPage(const fs::path& path, const std::string& encrypted) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    const std::pair<const char*, std::string> entries[] = {{"README.txt", "A sample promotion wall page.\n"},
                                                           {"page.txt", encrypted}};
    // Once a step has failed, the && chain skips the remaining zip calls but lets the loop run
    // out, so that the archive still gets closed.
    bool written = true;
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info{};
        written = written &&
                  zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
                  zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
                  zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose stands first so that it runs even after a failed entry: it releases the handle and
    // writes the zip's directory. With the operands swapped, a failure would leave the archive
    // open.
    return zipClose(zip, nullptr) == ZIP_OK && written;
}

// Has to run after the last file is written into the folder, as a later write would give that file
// a date of its own. Folders keep their dates.
bool setDates(const fs::path& folder, std::chrono::system_clock::time_point date) {
    std::error_code error;
    // A folder that can't be opened gives an empty loop with the error set, which the last line
    // turns into false.
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file()) continue;
        fs::last_write_time(entry.path(), std::chrono::file_clock::from_sys(date), error);
        if (error) return false;
    }
    return !error;
}

bool writeServerFolder(const fs::path& wall, const WallKeys& keys) {
    // How many banners of each app have been drawn so far, which is the index of the bar to light.
    std::vector<int> seen(std::size(Apps), 0);
    for (const auto& banner : Banners) {
        // The number of bars, equal to the app's banners: three for apps 0 and 1, two for app 2.
        // So b202, with one banner of its app before it, gets the second of three bars lit.
        auto marks = std::count_if(std::begin(Banners), std::end(Banners),
                                   [&](const BannerSpec& other) { return other.app == banner.app; });
        for (auto [width, height] : BannerSizes) {
            if (!drawPicture(wall / WallFilesFolderName / bannerFileName(banner, {width, height}), width,
                             height, Apps[banner.app], seen[banner.app], static_cast<int>(marks))) {
                return false;
            }
        }
        // Counted after the loop over the sizes, so that all three widths of a banner light the
        // same bar.
        ++seen[banner.app];
    }
    // With one mark in all, the help picture shows a single lit bar.
    if (!drawPicture(wall / WallFilesFolderName / HelpPictureName, 120, 120, Apps[0], 0, 1)) return false;
    std::string css =
        "body { font-family: sans-serif; background: #202024; color: #f0f0f0; margin: 16px; }\n"
        "h1 { font-size: 22px; } img { width: 60px; height: 60px; }\n";
    if (!writeText(wall / WallFilesFolderName / StyleSheetName, css)) return false;
    for (const char* language : {"en", "de"}) {
        if (!writeText(wall / WallHelpFolderName / (std::string(language) + ".json"),
                       helpDocument(language, false).dump())) {
            return false;
        }
    }
    // The pages hold the same content for both families; they differ in the SDK key that names the
    // folder and the AES key that encrypts the body. Two families and two countries make four
    // pages.
    for (const auto& [family, familyKeys] : keys) {
        for (const auto& country : PageCountries) {
            auto encrypted = encryptWallDocument(wallInfo("1", country).dump(), familyKeys.aesKey);
            if (!encrypted) {
                std::fprintf(stderr, "make-sample-wall: %s\n", encrypted.error().toString().c_str());
                return false;
            }
            if (!writeDataPage(wall / WallPagesFolderName / familyKeys.sdkKey / (country + ".data"),
                               *encrypted)) {
                std::fprintf(stderr, "make-sample-wall: cannot write the %s page of %s\n", country.c_str(),
                             family.c_str());
                return false;
            }
        }
    }
    // Written last: the wall is left out without a readable keys file, and main has removed the
    // old one, so a run that stops earlier leaves a folder that isn't served.
    return writeWallKeys(wall, keys).has_value();
}

// The bundle's baked pages, per family: "Help/EN.json" and "More/WW.json", plain JSON, with every file
// they name beside them under the name the caches give it (the SHA-256 of its address).
bool writeBakedPages(const fs::path& baked, const fs::path& wall) {
    for (const char* family : Families) {
        std::string familyFolder = family;
        // std::tolower is undefined for negative values other than EOF, which a plain char may
        // hold, hence the cast. "iPhone" becomes "iphone".
        for (char& c : familyFolder) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fs::path help = baked / familyFolder / HelpPage;
        fs::path more = baked / familyFolder / MorePage;
        if (!writeText(help / "EN.json", helpDocument("en", true).dump()) ||
            !writeText(more / "WW.json", wallInfo("0", WallDefaultCountry).dump(2))) {
            return false;
        }
        for (const char* name : {StyleSheetName, HelpPictureName}) {
            // The hash is taken over the full address, not the bare name, because the address is
            // what the documents carry.
            if (!copyFile(wall / WallFilesFolderName / name,
                          help / kit::crypto::Sha256::hexDigest(fileAddress(name))))
                return false;
        }
        // Every banner in every size, both languages included, because the "More" page names them
        // all: 8 banners in 3 sizes make 24 files per family.
        for (const auto& banner : Banners) {
            for (auto size : BannerSizes) {
                std::string name = bannerFileName(banner, size);
                if (!copyFile(wall / WallFilesFolderName / name,
                              more / kit::crypto::Sha256::hexDigest(fileAddress(name))))
                    return false;
            }
        }
    }
    return true;
}

// Takes the same keys as writeServerFolder, so the application's SDK key names a folder that
// exists and its AES key opens the pages in it.
bool writeConfiguration(const fs::path& path, const WallKeys& keys, kit::Date bakedDate) {
    kit::Dictionary codes;
    for (const auto& [family, familyKeys] : keys) {
        codes[family] = kit::Value(kit::Dictionary{{"LMApplicationSDKKey", kit::Value(familyKeys.sdkKey)},
                                                   {"LMApplicationAESKey", kit::Value(familyKeys.aesKey)}});
    }
    // "codes" is moved from here and must not be read afterwards.
    kit::Dictionary config = {
        {"LMBaseContentAddress", kit::Value(std::string(WallContentAddress))},
        {"LMBaseAPIAddress", kit::Value(std::string(WallApiAddress))},
        {"LMApplicationCodes", kit::Value(std::move(codes))},
        {"LMBakedContentDirectory", kit::Value(std::string(BakedFolderName))},
        {"LMBakedContentDate", kit::Value(bakedDate)},
        {"LMDefaultPageIndex", kit::Value(int64_t{0})},
        {"LMDefaultBannerIndex", kit::Value(int64_t{0})},
        {"LMPages",
         kit::Value(kit::Array{kit::Value(std::string(HelpPage)), kit::Value(std::string(MorePage))})},
        {"LMAllowedUILocalizations",
         kit::Value(kit::Array{kit::Value(std::string("en")), kit::Value(std::string("de"))})},
    };
    auto bytes = kit::PropertyList::write(kit::Value(std::move(config)), kit::PropertyList::Format::Xml);
    if (!bytes) {
        std::fprintf(stderr, "make-sample-wall: %s\n", bytes.error().toString().c_str());
        return false;
    }
    // writeText also makes the resources folder if it isn't there yet.
    return writeText(path, std::string(bytes->begin(), bytes->end()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-sample-wall WALL_FOLDER RESOURCES_FOLDER\n");
        return 2;
    }
    const fs::path wall = argv[1];
    const fs::path resources = argv[2];
    // Passed to the clean-up calls but not looked at: a folder that was never there is no error,
    // and one that can't be made shows when the first file is written.
    std::error_code error;
    // What an earlier run made goes: its keys are no longer anyone's.
    fs::remove_all(wall, error);
    fs::remove_all(resources / BakedFolderName, error);
    fs::create_directories(wall, error);

    WallKeys keys;
    for (const char* family : Families) {
        WallFamilyKeys familyKeys;
        // Two separate draws, so neither key tells anything about the other.
        if (!randomKey(familyKeys.sdkKey) || !randomKey(familyKeys.aesKey)) {
            std::fprintf(stderr, "make-sample-wall: no random bytes for the keys\n");
            return 1;
        }
        keys[family] = familyKeys;
    }
    // One date, in whole seconds as HTTP dates have them, for everything published: the server's
    // "Last-Modified" and the baked copies' date.
    auto published = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    // Taken from the rounded time, so the configuration's date equals the files' dates to the
    // second.
    double publishedSeconds = std::chrono::duration<double>(published.time_since_epoch()).count();
    // The order matters and the first failure stops the chain: the files must exist before they
    // are dated, and the baked pages copy them. The configuration comes last, once everything it
    // refers to has been written.
    if (!writeServerFolder(wall, keys) || !setDates(wall, published) ||
        !writeBakedPages(resources / BakedFolderName, wall) ||
        !writeConfiguration(resources / ConfigFileName, keys, kit::Date{publishedSeconds})) {
        // Some steps, such as writeText and setDates, fail without a message of their own, so this
        // line makes sure that something is reported.
        std::fprintf(stderr, "make-sample-wall: the sample wall could not be written\n");
        return 1;
    }
    return 0;
}
