// The sample promotion wall that the content server carries beside the catalogue: its fixed host names,
// addresses and folder layout, the keys the build made for it, and the cipher its encrypted bodies use
// (AES-128-ECB over zero-padded JSON, sent as Base64). The build's generator writes the folder and the
// application bundle's wall configuration; the server's wall routes read the folder. Stateless helpers;
// any thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "kit/base/Error.h"

namespace httplib {
class Server;
}

namespace tunavo::content {

class GuardedServer;

// Two fixed names: a device routes both to this server, and documents made at build time carry
// absolute addresses on them.
inline constexpr const char* WallContentHost = "lumora-content.invalid";
inline constexpr const char* WallApiHost = "lumora-api.invalid";
inline constexpr const char* WallContentAddress = "http://lumora-content.invalid/lumora";
inline constexpr const char* WallApiAddress = "http://lumora-api.invalid/lumora/api";

// Below the catalogue folder: "wall/keys.json"; "wall/about/<lang>.json", the help page per language;
// "wall/lumoras/<SDK key>/<country>.data", the promoted-apps page per family (its key) and country;
// "wall/files/<name>", style sheets and pictures.
inline constexpr const char* WallFolderName = "wall";
inline constexpr const char* WallKeysFileName = "keys.json";
inline constexpr const char* WallHelpFolderName = "about";
inline constexpr const char* WallPagesFolderName = "lumoras";
inline constexpr const char* WallFilesFolderName = "files";
inline constexpr const char* WallDefaultLanguage = "en";
inline constexpr const char* WallDefaultCountry = "WW";

// What the server answers and says.
inline constexpr const char* WallApplicationCodeHeader = "LMAPPLICATIONCODE";
inline constexpr const char* WallCountryHeader = "LMIPCOUNTRYCODE";
inline constexpr const char* WallServedCountry = "US";
inline constexpr const char* WallJournalService = "wall-server";
inline constexpr const char* WallRequestCall = "request";

// The application's keys per device family ("iPhone", "iPad").
struct WallFamilyKeys {
    std::string sdkKey;
    std::string aesKey;
};
using WallKeys = std::map<std::string, WallFamilyKeys>;

kit::ErrorOr<WallKeys> readWallKeys(const std::filesystem::path& wallFolder);
kit::ErrorOr<void> writeWallKeys(const std::filesystem::path& wallFolder, const WallKeys& keys);

// The encrypted body of a document: its bytes zero-padded to whole blocks, encrypted under the key text,
// in Base64. Fails for a key text that makes no key (empty, over 16 bytes).
kit::ErrorOr<std::string> encryptWallDocument(const std::string& document, const std::string& aesKey);
// The reverse, with the trailing padding cut.
kit::ErrorOr<std::string> decryptWallDocument(const std::string& base64, const std::string& aesKey);
// Cuts the run of trailing bytes below 0x21 or above 0x7F (the zero padding, white space).
std::string trimTrailingPadding(std::string text);

// The HTTP date form ("Tue, 15 Nov 1994 08:12:31 GMT") of seconds since 1970, and back (none for text in
// another form).
std::string httpDate(int64_t seconds);
std::optional<int64_t> parseHttpDate(const std::string& text);

// The wall's routes on the content server, over the wall folder; its files are served when they lie inside
// `within` (the catalogue folder's canonical path) once links are resolved. Without a readable keys file
// the wall is left out (logged).
void installWallRoutes(GuardedServer& server, const std::filesystem::path& wallFolder,
                       const std::filesystem::path& within);

}  // namespace tunavo::content
