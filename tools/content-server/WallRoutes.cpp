// The sample wall's routes: the service calls' endpoint, which decrypts and journals each call; the help
// page per language and the promoted-apps page per family and country; and the files those pages load.
// Every answer dates its file ("Last-Modified") and answers 304 to a request that already has it.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>

#include "kit/services/Journal.h"
#include "tools/content-server/GuardedServer.h"
#include "tools/content-server/ServedFile.h"
#include "tools/content-server/ServerLog.h"
#include "tools/content-server/WallSample.h"

namespace tunavo::content {

namespace {

namespace fs = std::filesystem;
using kit::services::Journal;

constexpr const char* ApiPattern = "/lumora/api";
constexpr const char* HelpPattern = R"(/lumora/about/([^/]+)/([^/]+)/([^/]+)/([^/]+)\.json)";
constexpr const char* MorePattern = R"(/lumora/lumoras/live/([^/]+)/([^/]+)\.data)";
constexpr const char* FilePattern = R"(/lumora/files/([^/]+))";
constexpr const char* HelpPageName = "Help";
constexpr const char* MorePageName = "More";
constexpr const char* MethodField = "method";

// A name from a request that may name a file of the wall folder: letters, digits, '.', '_' and '-', not
// starting with '.'. Anything else never reaches the file system.
bool isSafeName(const std::string& name) {
    if (name.empty() || name.front() == '.') return false;
    for (unsigned char c : name) {
        if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

std::string contentTypeFor(const fs::path& path) {
    static const std::map<std::string, std::string> types = {
        {".json", "application/json"}, {".data", "application/octet-stream"},
        {".css", "text/css"},          {".png", "image/png"},
        {".jpg", "image/jpeg"},        {".html", "text/html"}};
    auto found = types.find(path.extension().string());
    return found == types.end() ? "application/octet-stream" : found->second;
}

void journalRequest(const httplib::Request& request, int status, const char* page = nullptr) {
    kit::services::Fields fields = {{"method", kit::Value(request.method)},
                                    {"path", kit::Value(request.path)},
                                    {"status", kit::Value(static_cast<int64_t>(status))}};
    if (page) fields.emplace_back("page", kit::Value(std::string(page)));
    Journal::shared().record(WallJournalService, WallRequestCall, std::move(fields));
}

void answerAndJournal(const httplib::Request& request, httplib::Response& response, int status,
                      const std::string& text, const char* page = nullptr) {
    response.status = status;
    response.set_content(text + "\n", "text/plain; charset=utf-8");
    journalRequest(request, status, page);
}

// The file with its date; 304 without a body when the request's "If-Modified-Since" is not older.
void serveFile(const httplib::Request& request, httplib::Response& response, const fs::path& path,
               const fs::path& within, const char* page = nullptr) {
    std::error_code error;
    auto modified = fs::last_write_time(path, error);
    auto file = ServedFile::open(path, within);
    if (!file && isOutOfDescriptors(file.error()))
        return answerAndJournal(request, response, 503, "Service Unavailable", page);
    if (error || !file) return answerAndJournal(request, response, 404, "Not Found", page);
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::file_clock::to_sys(modified).time_since_epoch())
                       .count();
    response.set_header("Last-Modified", httpDate(seconds));
    if (page) response.set_header(WallCountryHeader, WallServedCountry);
    auto since = parseHttpDate(request.get_header_value("If-Modified-Since"));
    if (since && seconds <= *since) {
        response.status = 304;
        journalRequest(request, 304, page);
        return;
    }
    sendFile(request, response, std::move(*file), contentTypeFor(path));
    journalRequest(request, response.status == -1 ? 200 : response.status, page);
}

kit::Value valueOf(const nlohmann::ordered_json& json) {
    switch (json.type()) {
        case nlohmann::json::value_t::boolean:
            return kit::Value(json.get<bool>());
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return kit::Value(json.get<int64_t>());
        case nlohmann::json::value_t::number_float:
            return kit::Value(json.get<double>());
        case nlohmann::json::value_t::string:
            return kit::Value(json.get<std::string>());
        case nlohmann::json::value_t::array: {
            kit::Array list;
            for (const auto& item : json) list.push_back(valueOf(item));
            return kit::Value(std::move(list));
        }
        case nlohmann::json::value_t::object: {
            kit::Dictionary map;
            for (const auto& [key, item] : json.items()) map[key] = valueOf(item);
            return kit::Value(std::move(map));
        }
        default:
            return kit::Value();
    }
}

struct WallState {
    fs::path folder;
    fs::path within;  // served files lie inside it
    std::map<std::string, std::string> aesKeyBySdkKey;
    bool knows(const std::string& sdkKey) const { return aesKeyBySdkKey.contains(sdkKey); }
};

// A service call: the sample's SDK key in the header, a Base64 body that decrypts under that family's AES
// key to a JSON object naming its method. The call is journalled under its method with its fields in the
// order sent; neither the key nor the body is ever logged.
void handleCall(const WallState& wall, const httplib::Request& request, httplib::Response& response) {
    auto key = wall.aesKeyBySdkKey.find(request.get_header_value(WallApplicationCodeHeader));
    if (key == wall.aesKeyBySdkKey.end()) return answerAndJournal(request, response, 403, "Forbidden");
    auto document = decryptWallDocument(request.body, key->second);
    if (!document) {
        serverLogf("Content server: a wall call did not decrypt: %s", document.error().description.c_str());
        return answerAndJournal(request, response, 400, "Bad Request");
    }
    auto json = nlohmann::ordered_json::parse(*document, nullptr, false);
    if (!json.is_object() || !json.contains(MethodField) || !json[MethodField].is_string()) {
        serverLogf("Content server: a wall call is not a JSON object with a method");
        return answerAndJournal(request, response, 400, "Bad Request");
    }
    kit::services::Fields fields;
    for (const auto& [name, value] : json.items()) {
        if (name != MethodField) fields.emplace_back(name, valueOf(value));
    }
    answerAndJournal(request, response, 200, "OK");
    Journal::shared().record(WallJournalService, json[MethodField].get<std::string>(), std::move(fields));
}

}  // namespace

void installWallRoutes(GuardedServer& server, const fs::path& wallFolder, const fs::path& within) {
    auto keys = readWallKeys(wallFolder);
    if (!keys) {
        serverLogf("Content server: no sample wall (%s)", keys.error().description.c_str());
        return;
    }
    auto wall = std::make_shared<WallState>();
    wall->folder = wallFolder;
    wall->within = within;
    for (const auto& [family, entry] : *keys) wall->aesKeyBySdkKey[entry.sdkKey] = entry.aesKey;

    server.Post(ApiPattern, [wall](const httplib::Request& request, httplib::Response& response) {
        handleCall(*wall, request, response);
    });
    // "about/<SDK key>/<language>/<version>/<country>.json": the language's page, else the English one;
    // every version and country gets the same page.
    server.Get(HelpPattern, [wall](const httplib::Request& request, httplib::Response& response) {
        std::string sdkKey = request.matches[1];
        std::string language = request.matches[2];
        if (!wall->knows(sdkKey) || !isSafeName(language)) {
            return answerAndJournal(request, response, 404, "Not Found", HelpPageName);
        }
        auto folder = wall->folder / WallHelpFolderName;
        auto path = folder / (language + ".json");
        if (!fs::is_regular_file(path)) path = folder / (std::string(WallDefaultLanguage) + ".json");
        serveFile(request, response, path, wall->within, HelpPageName);
    });
    // "lumoras/live/<SDK key>/<country>.data": the family's page for the country, else the worldwide one.
    server.Get(MorePattern, [wall](const httplib::Request& request, httplib::Response& response) {
        std::string sdkKey = request.matches[1];
        std::string country = request.matches[2];
        if (!wall->knows(sdkKey) || !isSafeName(sdkKey) || !isSafeName(country)) {
            return answerAndJournal(request, response, 404, "Not Found", MorePageName);
        }
        auto folder = wall->folder / WallPagesFolderName / sdkKey;
        auto path = folder / (country + ".data");
        if (!fs::is_regular_file(path)) path = folder / (std::string(WallDefaultCountry) + ".data");
        serveFile(request, response, path, wall->within, MorePageName);
    });
    server.Get(FilePattern, [wall](const httplib::Request& request, httplib::Response& response) {
        std::string name = request.matches[1];
        if (!isSafeName(name)) return answerAndJournal(request, response, 404, "Not Found");
        serveFile(request, response, wall->folder / WallFilesFolderName / name, wall->within);
    });
}

}  // namespace tunavo::content
