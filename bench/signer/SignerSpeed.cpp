// Signs download URLs with the signer for a number of seconds of wall time and prints, on one line, how
// many it signed, the wall seconds, the user CPU seconds and the user + system CPU seconds of the process
// they took (`openssl speed` counts user time only, so compare.sh sets the user seconds beside it). The key
// is the bundle folder's resource (compare.sh makes one); it is read and parsed at the first signing, before
// the count starts, as in the application.
//   signer-speed <bundle folder> [seconds]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Catalogue/Encryptor.h"
#include "kit/base/Thread.h"
#include "kit/foundation/system/Bundle.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <bundle folder with the signing key> [seconds]\n", argv[0]);
        return 2;
    }
    kit::markMainThread();
    kit::Bundle::setMainBundlePath(argv[1]);
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    const auto url = kit::Url::parse("http://127.0.0.1:8080/sounds/Bell.m4r");

    const auto first = tunavo::Encryptor::signURL(*url, tunavo::Encryptor::shortTimeSign());
    if (first.absoluteString().find("Signature=&") != std::string::npos) {
        std::fprintf(stderr, "signer-speed: no usable key in %s\n", argv[1]);
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    // User and user + system seconds.
    auto cpuSeconds = [](bool withSystem) {
        rusage usage{};
        if (getrusage(RUSAGE_SELF, &usage) != 0) return -1.0;
        auto inSeconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        return inSeconds(usage.ru_utime) + (withSystem ? inSeconds(usage.ru_stime) : 0);
    };
    const double userStart = cpuSeconds(false);
    const double cpuStart = cpuSeconds(true);
    const auto start = Clock::now();
    long signings = 0;
    double elapsed = 0;
    while (elapsed < seconds) {
        for (int i = 0; i < 20; ++i) tunavo::Encryptor::signURL(*url, tunavo::Encryptor::shortTimeSign());
        signings += 20;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double user = cpuSeconds(false) - userStart;
    const double cpu = cpuSeconds(true) - cpuStart;
    if (cpuStart < 0 || cpu <= 0 || user <= 0) {
        std::fprintf(stderr, "signer-speed: the process's CPU time cannot be read\n");
        return 1;
    }
    std::printf("%ld %.4f %.4f %.4f\n", signings, elapsed, user, cpu);
    return 0;
}
