// The user's world around the application's home: files put into it and removed from it as File Sharing
// does, behind the application's back, and the application killed at once.
#include <filesystem>
#include <system_error>

#include "kit/base/Log.h"
#include "tools/tunavo-device/DeviceSession.h"

namespace tunavo::device {

namespace fs = std::filesystem;

namespace {

kit::Error homeFailure(DeviceErrorCode code, std::string description) {
    return kit::Error{DeviceErrorDomain, code, std::move(description)};
}

}  // namespace

kit::ErrorOr<std::string> DeviceSession::homeFile(const std::string& relative) const {
    KIT_TRY(const std::string path, resolveInHome(relative));
    const fs::path inside(relative);
    if (!inside.has_filename() || inside.filename() == "." || path == m_home)
        return kit::fail(homeFailure(BadArguments, "\"" + relative + "\" names no file of the device home"));
    // A link on the way may lead anywhere: only plain folders are walked through, and the file is no link.
    fs::path walked(m_home);
    for (const auto& part : inside) {
        walked /= part;
        std::error_code error;
        const auto status = fs::symlink_status(walked, error);
        if (error) break;  // not there (yet): nothing further along is there either
        if (fs::is_symlink(status))
            return kit::fail(homeFailure(OutsideHome, "\"" + relative + "\" goes through a link"));
    }
    return path;
}

kit::ErrorOr<std::string> DeviceSession::put(const std::vector<std::string>& arguments) {
    const bool replace = arguments.size() == 3;
    if (replace && arguments[0] != "--replace")
        return kit::fail(
            homeFailure(BadArguments, "put takes --replace before its files, not \"" + arguments[0] + "\""));
    const std::string& source = arguments[replace ? 1 : 0];
    const std::string& relative = arguments[replace ? 2 : 1];
    KIT_TRY(const std::string target, homeFile(relative));
    std::error_code error;
    if (!fs::is_regular_file(source, error))
        return kit::fail(homeFailure(FileRefused, "\"" + source + "\" is not a file"));
    const auto existing = fs::symlink_status(target, error);
    if (!error && !fs::is_regular_file(existing))
        return kit::fail(homeFailure(FileRefused, "\"" + relative + "\" is there and is no file"));
    if (!error && !replace)
        return kit::fail(
            homeFailure(FileRefused, "\"" + relative + "\" is there already (put --replace it)"));
    // Only folders of the home are made, the walk having found no link on the way.
    fs::create_directories(fs::path(target).parent_path(), error);
    if (error)
        return kit::fail(
            homeFailure(FileRefused, "cannot make the folder of " + relative + ": " + error.message()));
    if (!replace) {
        fs::copy_file(source, target, fs::copy_options::none, error);
    } else {
        // File Sharing writes the new bytes to a file of their own and puts it in the old one's place: the
        // old file's other names (a hard link in Library) keep the old bytes.
        const fs::path fresh =
            fs::path(target).parent_path() / ("." + fs::path(target).filename().string() + ".put");
        fs::copy_file(source, fresh, fs::copy_options::none, error);
        if (!error) fs::rename(fresh, target, error);
        if (error) {
            std::error_code ignored;
            fs::remove(fresh, ignored);
        }
    }
    if (error) return kit::fail(homeFailure(FileRefused, "cannot put " + relative + ": " + error.message()));
    return kit::format("put %s (%ju bytes)", relative.c_str(), fs::file_size(target, error));
}

kit::ErrorOr<std::string> DeviceSession::rm(const std::vector<std::string>& arguments) {
    KIT_TRY(const std::string target, homeFile(arguments[0]));
    std::error_code error;
    const auto status = fs::symlink_status(target, error);
    if (error || !fs::exists(status))
        return kit::fail(homeFailure(FileRefused, "\"" + arguments[0] + "\" is not there"));
    if (!fs::is_regular_file(status))
        return kit::fail(homeFailure(FileRefused, "\"" + arguments[0] + "\" is no file"));
    if (!fs::remove(target, error) || error)
        return kit::fail(homeFailure(FileRefused, "cannot remove " + arguments[0] + ": " + error.message()));
    return "removed " + arguments[0];
}

kit::ErrorOr<std::string> DeviceSession::kill(const std::vector<std::string>& arguments) {
    // Only the home outlives a kill, and a home the session made goes with it.
    if (m_ownsHome)
        return kit::fail(homeFailure(HomeNotKept, "kill needs a kept home: launch with --home FOLDER"));
    // With a view to tap, the kill comes straight after the touch is handled, before the application's loop
    // runs again: what the tap did at once is on disk, nothing it left for later has run.
    std::string tapped;
    if (!arguments.empty()) {
        KIT_TRY(tapped, touch(arguments));
        tapped += "\n";
    }
    // Nothing of the application runs from here: no background, no termination, no archive. The caller
    // ends the process at once (KilledExitCode).
    m_killed = true;
    m_quit = true;
    return tapped + "killed";
}

}  // namespace tunavo::device
