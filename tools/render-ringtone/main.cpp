// render-ringtone SOURCE OUTPUT [--from SECONDS] [--to SECONDS] [--pitch SEMITONES] [--fade-in] [--fade-out]
// [--reverse]: renders a selection of a sound file into an AAC ringtone through the application's processing
// chain, exactly as the editor's save does, decoding only the part of the file the render plays. Bad input
// exits non-zero with one line on stderr. OUTPUT is written only when it is absent or a regular file other
// than SOURCE, and replaced only once the ringtone is complete; the hidden folder the render works in goes
// when the tool ends, by SIGINT, SIGTERM or SIGHUP too.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/SoundProcessingUtils/SelectionLoader.h"
#include "app/SoundProcessingUtils/SoundPlayer.h"
#include "app/SoundProcessingUtils/SoundRiflerDelegate.h"
#include "app/SoundProcessingUtils/TNVAudioManager.h"
#include "kit/base/Log.h"
#include "kit/base/Thread.h"
#include "kit/foundation/loop/Clock.h"
#include "kit/foundation/loop/RunLoop.h"

using namespace tunavo;

namespace {

constexpr const char* kUsage =
    "usage: render-ringtone SOURCE OUTPUT [--from SECONDS] [--to SECONDS] [--pitch SEMITONES] [--fade-in] "
    "[--fade-out] [--reverse]";
constexpr float kFadeRange = 0.05f;
constexpr int kMaxSemitones = 6;
constexpr double kRenderTimeout = 3600;
// The shortest selection the editor lets a user pick: its trim pins never stand closer than this.
constexpr double kShortestSelection = 0.2;
// Seconds at or past this are printed in exponent form: a number a user typed may have hundreds of digits.
constexpr double kLongestPlainSeconds = 1e6;
// The hidden folder beside OUTPUT the render works in, its last six letters made unique by mkdtemp. Short,
// so that the render's own temporary name in it stays within the system's limit on a name's length
// whatever OUTPUT's legal name is.
constexpr const char* kWorkFolderName = ".render-ringtone-XXXXXX";
// The ringtone's name in that folder, renamed over OUTPUT once complete.
constexpr const char* kWorkRingtoneName = "ringtone.m4r";
// The signals that end the tool after its work folder is removed.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Removing the work folder is tried again while the render adds a name to it (two in all: its temporary
// and the ringtone it renames that to).
constexpr int kRemoveAttempts = 8;

struct Options {
    std::string source, output;
    std::optional<double> from, to;
    int pitch = 0;
    bool fadeIn = false, fadeOut = false, reverse = false;
};

struct Outcome : SoundRiflerDelegate {
    std::optional<bool> rifled;
    void fileProcessed(const std::shared_ptr<void>&) override {}
    void fileRifled(const std::shared_ptr<SoundProcessor>&) override { rifled = true; }
    void rifleFailed(const std::shared_ptr<SoundProcessor>&) override { rifled = false; }
    void processingProgress(float) override {}
    void convertedProgress(float) override {}
};

int failWith(const std::string& line) {
    std::fprintf(stderr, "render-ringtone: %s\n", line.c_str());
    return 2;
}

std::optional<double> parseNumber(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Fills options; an error line when the command line is wrong.
std::optional<std::string> parse(const std::vector<std::string>& args, Options& options) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const auto& arg = args[i];
        const bool takesValue = arg == "--from" || arg == "--to" || arg == "--pitch";
        if (takesValue) {
            if (i + 1 >= args.size()) return arg + " needs a value";
            const auto value = parseNumber(args[++i]);
            if (!value) return "not a number for " + arg + ": " + args[i];
            if (arg == "--from") options.from = *value;
            if (arg == "--to") options.to = *value;
            if (arg == "--pitch") {
                if (*value != std::trunc(*value) || std::fabs(*value) > kMaxSemitones)
                    return "pitch must be a whole number of semitones from -6 to 6, not " + args[i];
                options.pitch = int(*value);
            }
        } else if (arg == "--fade-in") {
            options.fadeIn = true;
        } else if (arg == "--fade-out") {
            options.fadeOut = true;
        } else if (arg == "--reverse") {
            options.reverse = true;
        } else if (arg.rfind("--", 0) == 0) {
            return "unknown option " + arg;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) return kUsage;
    options.source = positional[0];
    options.output = positional[1];
    return std::nullopt;
}

// Seconds for a message: to the microsecond (finer than a frame, so that two selections a frame apart read
// apart), with no trailing zeros past the millisecond; a number no file lasts, short in exponent form.
std::string secondsText(double seconds) {
    if (!(std::fabs(seconds) < kLongestPlainSeconds)) return kit::format("%.6g", seconds);
    std::string text = kit::format("%.6f", seconds);
    while (text.size() > text.find('.') + 4 && text.back() == '0') text.pop_back();
    return text;
}

// Whether `seconds` is shorter than the shortest selection, counted in frames at `rate` and rounded to the
// nearest whole one (so that a selection typed as 1 to 1.2 s, whose difference is a hair under 0.2 in
// binary, is not refused).
bool shorterThanShortest(double seconds, double rate) {
    return seconds * rate < std::round(kShortestSelection * rate) - 0.5;
}

// Why the selection from `from` to `to` seconds of a file of `duration` seconds cannot be rendered: it
// reaches outside the file, ends before it starts, or is shorter than the editor lets a user pick (a
// shorter one would give a ringtone of a few frames, or of none).
std::optional<std::string> refusedSelection(double from, double to, double duration, double rate) {
    const std::string selection = "the selection " + secondsText(from) + ".." + secondsText(to) + " s";
    if (from < 0 || to > duration)
        return selection + " is outside the file (" + secondsText(duration) + " s)";
    if (from >= to) return "--from (" + secondsText(from) + ") must be before --to (" + secondsText(to) + ")";
    if (shorterThanShortest(to - from, rate))
        return selection + " is shorter than the shortest ringtone (" + secondsText(kShortestSelection) +
               " s)";
    return std::nullopt;
}

// Why SOURCE may not be read: a folder, or something other than a file (a pipe, whose opening would wait
// for a writer; a device; a socket). Looked at without opening it; a link is followed. A source that cannot
// be looked at is left to the reader, whose error says why.
std::optional<std::string> refusedSource(const Options& options) {
    struct stat source {};
    if (::stat(options.source.c_str(), &source) != 0) return std::nullopt;
    if (S_ISDIR(source.st_mode)) return options.source + " is a folder, not a sound file";
    if (!S_ISREG(source.st_mode)) return options.source + " is not a regular file";
    return std::nullopt;
}

// An error's description for the line about `path`, without the path it may begin with.
std::string reasonFor(const kit::Error& error, const std::string& path) {
    const std::string prefix = path + ": ";
    return error.description.rfind(prefix, 0) == 0 ? error.description.substr(prefix.size())
                                                   : error.description;
}

// OUTPUT's folder and name.
struct OutputPlace {
    std::string folder, name;
};

OutputPlace placeOf(const std::string& output) {
    const size_t slash = output.rfind('/');
    if (slash == std::string::npos) return {".", output};
    return {slash == 0 ? std::string("/") : output.substr(0, slash), output.substr(slash + 1)};
}

// Why OUTPUT may not be written: a folder, something other than a file (a device, a pipe, a link), the
// source itself (under its own name or another, such as a hard link), or a path the system refuses to look
// at (a name longer than it allows, a folder in it that is a file).
std::optional<std::string> refusedOutput(const Options& options) {
    struct stat output {};
    if (::lstat(options.output.c_str(), &output) != 0) {
        // A name longer than the system allows, or a path through a file, is told before any work.
        if (errno != ENOENT)
            return "cannot write the ringtone " + options.output + ": " + std::strerror(errno);
        const std::string name = placeOf(options.output).name;
        if (name.empty()) return options.output + " names a folder, not a file";
        return std::nullopt;
    }
    if (S_ISDIR(output.st_mode)) return options.output + " is a folder, not a file";
    if (!S_ISREG(output.st_mode)) return options.output + " is not a regular file";
    struct stat source {};
    if (::stat(options.source.c_str(), &source) == 0 && source.st_dev == output.st_dev &&
        source.st_ino == output.st_ino)
        return options.output + " is the source itself";
    return std::nullopt;
}

// The work folder's path once made (work folder mutex, which a stop signal holds until the process ends, so
// that nothing is made or moved in the folder's place once it is removed), and what each stop signal did
// before the tool took it over.
std::mutex g_workMutex;
std::string g_workFolder;
struct sigaction g_previousActions[NSIG];
// The signal handler's only work: the signal's number into this pipe, read by the stop thread.
int g_stopPipe[2] = {-1, -1};

// Removes the work folder and all it holds; the render may add a name to it meanwhile, so a folder that is
// not empty yet is emptied again. Work folder mutex held.
void removeWorkFolderLocked() {
    if (g_workFolder.empty()) return;
    for (int attempt = 0; attempt < kRemoveAttempts; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(g_workFolder, error);
        if (!error) break;
    }
    g_workFolder.clear();
}

void removeWorkFolder() {
    std::lock_guard lock(g_workMutex);
    removeWorkFolderLocked();
}

void onStopSignal(int signal) {
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signal);
    (void)!::write(g_stopPipe[1], &number, 1);
    errno = savedErrno;
}

// Waits for a stop signal; removes the work folder, then ends the process as the signal would have (the
// action it had before: the log's flush, then the default).
void stopOnSignal() {
    unsigned char number = 0;
    while (::read(g_stopPipe[0], &number, 1) != 1) {
        if (errno != EINTR) return;
    }
    const int signal = number;
    g_workMutex.lock();  // for good
    removeWorkFolderLocked();
    ::sigaction(signal, &g_previousActions[signal], nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // an earlier handler that returned: the tool still ends
}

// Takes over the stop signals (one the tool was started ignoring stays ignored); false when it cannot.
bool watchStopSignals() {
    if (::pipe2(g_stopPipe, O_CLOEXEC) != 0) return false;
    for (const int signal : kStopSignals) {
        if (::sigaction(signal, nullptr, &g_previousActions[signal]) != 0) return false;
        const auto& previous = g_previousActions[signal];
        if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        if (::sigaction(signal, &action, nullptr) != 0) return false;
    }
    std::thread(stopOnSignal).detach();
    return true;
}

// Makes the work folder beside OUTPUT and sets `ringtone` to the path the render writes in it; why not, when
// it cannot.
std::optional<std::string> makeWorkFolder(const std::string& output, std::string& ringtone) {
    std::string folder = placeOf(output).folder + "/" + kWorkFolderName;
    std::lock_guard lock(g_workMutex);
    if (!::mkdtemp(folder.data()))
        return "cannot make a folder to work in beside it (" + std::string(std::strerror(errno)) + ")";
    g_workFolder = folder;
    ringtone = folder + "/" + kWorkRingtoneName;
    return std::nullopt;
}

// A reason given for the ringtone in the work folder, said of OUTPUT: the user named no other file.
std::string inOutputsWords(std::string reason, const std::string& ringtone, const std::string& output) {
    for (size_t at = reason.find(ringtone); at != std::string::npos;
         at = reason.find(ringtone, at + output.size()))
        reason.replace(at, ringtone.size(), output);
    return reason;
}

// Renames the complete ringtone over OUTPUT, with the permissions of the file it replaces, unless OUTPUT has
// meanwhile become something the tool does not write over; why not, when it is not.
std::optional<std::string> putInPlace(const std::string& ringtone, const Options& options) {
    std::lock_guard lock(g_workMutex);
    if (auto refused = refusedOutput(options)) return refused;
    struct stat output {};
    if (::stat(options.output.c_str(), &output) == 0) (void)::chmod(ringtone.c_str(), output.st_mode & 07777);
    if (::rename(ringtone.c_str(), options.output.c_str()) != 0)
        return "cannot write the ringtone " + options.output + ": " + std::strerror(errno);
    return std::nullopt;
}

int run(const Options& options) {
    kit::LogCapture quiet;  // the chain's own log lines (and FFmpeg's) stay out of the tool's one-line answer
    if (auto refused = refusedSource(options)) return failWith(*refused);
    if (auto refused = refusedOutput(options)) return failWith(*refused);
    TNVAudioManager::start();
    auto loader = SelectionLoader::open(options.source);
    if (!loader)
        return failWith("cannot read the sound file " + options.source + ": " +
                        reasonFor(loader.error(), options.source));
    if (loader->lengthInFrames() == 0) return failWith(options.source + " holds no sound this tool can read");
    const double duration = loader->duration();
    const double rate = kit::engineStreamFormat().mSampleRate;
    if (shorterThanShortest(duration, rate))
        return failWith(options.source + " lasts " + secondsText(duration) +
                        " s, less than the shortest ringtone (" + secondsText(kShortestSelection) + " s)");
    const double from = options.from.value_or(0.0);
    const double to = options.to.value_or(duration);
    if (auto refused = refusedSelection(from, to, duration, rate)) return failWith(*refused);
    auto made = loader->makeChain(from, to, options.reverse, kFadeRange);
    // A file whose sound ends before its stated length (a damaged frame) has been measured again: with no
    // end asked for, the selection ends where its sound does, if that leaves enough of it.
    if (!made && !options.to && loader->duration() < to && from < loader->duration()) {
        const double end = loader->duration();
        if (auto refused = refusedSelection(from, end, end, rate))
            return failWith("the sound of " + options.source + " ends at " + secondsText(end) +
                            " s, before its stated length: " + *refused);
        made = loader->makeChain(from, end, options.reverse, kFadeRange);
    }
    if (!made)
        return failWith("cannot read the sound file " + options.source + ": " +
                        reasonFor(made.error(), options.source));
    const auto& chain = *made;
    chain->setFadeIn(options.fadeIn);
    chain->setFadeOut(options.fadeOut);
    chain->setPitchMutation(float(options.pitch));
    auto outcome = std::make_shared<Outcome>();
    chain->setDelegate(outcome);
    std::string ringtone;
    if (auto failed = makeWorkFolder(options.output, ringtone))
        return failWith("cannot write the ringtone " + options.output + ": " + *failed);
    chain->rifleSoundToPath(ringtone);
    // The loop sleeps until the render posts its progress or its end: a loop that looked every few
    // milliseconds would take the processor from a render confined to one.
    const double deadline = kit::Clock::now() + kRenderTimeout;
    while (!outcome->rifled.has_value() && kit::Clock::now() < deadline)
        kit::RunLoop::main().runOnce(deadline);
    if (!outcome->rifled.has_value()) {
        removeWorkFolder();
        return failWith("the render did not finish");
    }
    if (!*outcome->rifled) {
        removeWorkFolder();
        const auto& error = chain->rifleError();
        return failWith("cannot write the ringtone " + options.output +
                        (error ? ": " + inOutputsWords(reasonFor(*error, ringtone), ringtone, options.output)
                               : std::string()));
    }
    auto placed = putInPlace(ringtone, options);
    removeWorkFolder();
    if (placed) return failWith(*placed);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    kit::markMainThread();
    Options options;
    if (auto error = parse(std::vector<std::string>(argv + 1, argv + argc), options)) return failWith(*error);
    if (!watchStopSignals())
        return failWith(std::string("cannot watch the stop signals: ") + std::strerror(errno));
    return run(options);
}
