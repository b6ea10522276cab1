// tunavo-device: the simulated device running the application. Commands come from stdin, or from a script
// file with --script (which stops at the first failing line with a non-zero exit).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "app/Application/ApplicationSetup.h"
#include "app/Application/TNVAppDelegate.h"
#include "kit/base/Thread.h"
#include "tools/tunavo-device/DeviceSession.h"

namespace {

// An absent script means that the commands are read from stdin. An option that is not given keeps
// what DeviceOptions starts with, apart from the catalogue folder, which parseArguments fills in.
struct Arguments {
    tunavo::device::DeviceOptions options;
    std::optional<std::string> script;
};

std::optional<Arguments> parseArguments(int argc, char** argv) {
    Arguments parsed;
    // Set before the loop, so that a --catalogue on the command line replaces it.
    parsed.options.catalogueFolder = TUNAVO_SAMPLE_CATALOGUE_DIR;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") return std::nullopt;
        // Checked before the name is looked at, since each option below takes a value: an unknown
        // option standing last is reported as needing one.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "tunavo-device: %s needs a value\n", option.c_str());
            return std::nullopt;
        }
        // The next word is taken as it is, even when it starts with dashes: "--script --home"
        // names a script called "--home".
        const std::string value = argv[++i];
        if (option == "--script")
            parsed.script = value;
        else if (option == "--device")
            parsed.options.device = value;
        else if (option == "--system")
            parsed.options.system = value;
        else if (option == "--language")
            parsed.options.language = value;
        else if (option == "--home")
            parsed.options.home = value;
        else if (option == "--shots")
            parsed.options.shotsFolder = value;
        else if (option == "--catalogue")
            parsed.options.catalogueFolder = value;
        else if (option == "--content-server")
            parsed.options.catalogueServer = value;
        else {
            std::fprintf(stderr, "tunavo-device: unknown option %s\n", option.c_str());
            return std::nullopt;
        }
    }
    return parsed;
}

}  // namespace

int main(int argc, char** argv) {
    kit::markMainThread();
    auto arguments = parseArguments(argc, argv);
    if (!arguments) {
        // The launch options, then the commands.
        std::fputs(tunavo::device::DeviceSession::help().c_str(), stderr);
        // Exit code 2 stands for a command line that cannot be used, --help included, and 1 for a
        // launch or a script line that failed.
        return 2;
    }
    // Opened before the launch, so that a script that cannot be read ends the program before a
    // device exists, and declared out here because runScript reads it further down.
    std::ifstream scriptFile;
    if (arguments->script) {
        scriptFile.open(*arguments->script);
        if (!scriptFile) {
            std::fprintf(stderr, "tunavo-device: cannot read %s: %s\n", arguments->script->c_str(),
                         std::strerror(errno));
            return 2;
        }
    }
    // The launch calls this back for the delegate; the application is prepared before the delegate
    // is created.
    auto session = tunavo::device::DeviceSession::launch(arguments->options, [] {
        tunavo::prepareApplication();
        return tunavo::TNVAppDelegate::create();
    });
    if (!session) {
        std::fprintf(stderr, "tunavo-device: %s\n", session.error().description.c_str());
        return 1;
    }
    std::printf("Device home %s, content server %s\n", (*session)->home().c_str(),
                (*session)->contentServerAddress().c_str());
    if (arguments->options.catalogueServer)
        std::printf("Catalogue from %s\n", (*session)->catalogueAddress().c_str());
    if (!arguments->script) {
        if (::isatty(STDIN_FILENO)) std::fputs("Type \"help\" for the commands.\n", stdout);
        // Into a pipe stdout is buffered in blocks, so without the flush a program driving this
        // one could wait for the address lines while this one waits for its commands.
        std::fflush(stdout);
        (*session)->runInteractive(std::cin, std::cout, std::cerr);
    } else if (auto failed = (*session)->runScript(scriptFile, std::cout)) {
        std::fprintf(stderr, "%s:%d: %s\n  failed: %s\n", arguments->script->c_str(), failed->lineNumber,
                     failed->line.c_str(), failed->error.description.c_str());
        return 1;
    }
    if ((*session)->wasKilled()) {
        // As SIGKILL ends it: what was printed is out, and nothing else runs (no destructor, no archive, no
        // cleanup of the kept home).
        std::cout.flush();
        std::fflush(stdout);
        // _Exit flushes no stream, hence the two flushes before it, and the kill keeps an exit
        // code of its own, apart from 0, 1 and 2.
        std::_Exit(tunavo::device::DeviceSession::KilledExitCode);
    }
    return 0;
}
