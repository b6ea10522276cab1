// What the benches that start the content server share: a feed of the sample catalogue's shape at any size,
// and a running process's figures read from /proc (its processor time and memory) and the machine's load.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tunavo::bench {

// The shape of the sample catalogue's feed, at scale: 200 collections, every sound URL on the server
// ("{server}", which the content server fills in). 0 when written, 1 when not.
inline int writeScaledFeed(const std::string& path, int sounds) {
    std::ofstream feed(path, std::ios::binary | std::ios::trunc);
    feed << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n";
    constexpr int Collections = 200;
    for (int c = 0; c < Collections; ++c) {
        feed << "  <" << (c % 2 ? "c" : "t") << " t=\"Collection " << c << "\" v=\"";
        for (int id = c + 1; id <= sounds; id += Collections) feed << (id > c + 1 ? "," : "") << id;
        feed << "\"/>\n";
    }
    for (int id = 1; id <= sounds; ++id) {
        feed << "  <s id=\"" << id << "\" d=\"" << id % 40 << "\" t=\"Sound+" << id
             << "%20Caf%C3%A9\" i=\"Info+" << id << "\" c=\"Ringtone\" u=\"{server}/sounds/" << id
             << ".m4r\"";
        if (id % 5 == 0)
            feed << " aiu=\"{server}%2Fart%2F" << id << ".png\" aru=\"{server}%2Fbuy%2F" << id << "\"";
        feed << "/>\n";
    }
    feed << "</root>\n";
    feed.close();
    return feed ? 0 : 1;
}

inline std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A figure of /proc/<pid>/status in megabytes ("VmRSS", "VmHWM"); 0 when absent.
inline double statusMegabytes(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(std::string(field) + ":"))
            return std::strtod(line.c_str() + std::strlen(field) + 1, nullptr) / 1024;
    }
    return 0;
}

// The user plus system processor seconds of a running process (all its threads).
inline double processCpuSeconds(pid_t pid) {
    const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) return 0;
    std::vector<std::string> fields;
    for (size_t at = end + 2; at < stat.size();) {
        size_t space = stat.find(' ', at);
        if (space == std::string::npos) space = stat.size();
        fields.push_back(stat.substr(at, space - at));
        at = space + 1;
    }
    // After the name: state is field 3 of the line, utime 14 and stime 15.
    if (fields.size() < 13) return 0;
    return (std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr)) /
           double(sysconf(_SC_CLK_TCK));
}

// The load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
inline std::string loadAverage() {
    const std::string text = readWholeFile("/proc/loadavg");
    return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

}  // namespace tunavo::bench
