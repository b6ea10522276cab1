// The tool as a user runs it, on real files made here from one good song (and copies of it damaged in one
// field): what it writes, what it refuses to write over, the exit code and its one line on stderr.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kit/media/AudioFileDecoder.h"
#include "kit/media/AudioFileEncoder.h"
#include "kit/media/tests/MediaFixtures.h"
#include "tests/support/TestFiles.h"

extern char** environ;

namespace {

using kit::testing::readText;
using kit::testing::writeText;

struct Ran {
    int status = -1;
    std::string errors;  // what it wrote on stderr
    size_t lines() const { return size_t(std::count(errors.begin(), errors.end(), '\n')); }
};

// Runs the tool with the arguments; its exit status and stderr.
Ran runTool(const std::vector<std::string>& args, const std::string& errorsFile) {
    std::vector<std::string> all{RENDER_RINGTONE_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    Ran ran;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return ran;
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) ran.status = WEXITSTATUS(status);
    ran.errors = readText(errorsFile);
    return ran;
}

using Bytes = std::string;

void putBigEndian32(Bytes& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = char(uint8_t(value >> (24 - 8 * i)));
}

// A copy of `source` at `path` with one field changed: the 32-bit big-endian value `offset` bytes past
// where `tag` first occurs.
std::string patched(const std::string& source, const std::string& path, const char* tag, size_t offset,
                    uint32_t value) {
    Bytes bytes = readText(source);
    const size_t at = bytes.find(tag);
    EXPECT_NE(at, Bytes::npos) << tag;
    if (at == Bytes::npos) return path;
    putBigEndian32(bytes, at + offset, value);
    writeText(path, bytes);
    return path;
}

// Half a second of the test tone, stereo at 44.1 kHz.
std::string song(const std::string& path, const kit::AudioEncoderSettings& settings) {
    constexpr uint32_t kFrames = 22050;
    auto encoder = kit::AudioFileEncoder::create(path, settings);
    EXPECT_TRUE(encoder);
    if (!encoder) return path;
    std::vector<int16_t> planes[2] = {std::vector<int16_t>(kFrames), std::vector<int16_t>(kFrames)};
    for (int c = 0; c < 2; ++c)
        for (uint32_t j = 0; j < kFrames; ++j) planes[c][j] = mediatest::tone(j, c);
    const int16_t* pointers[2] = {planes[0].data(), planes[1].data()};
    EXPECT_TRUE((*encoder)->write(pointers, kFrames));
    EXPECT_TRUE((*encoder)->finish());
    return path;
}

// Seconds of sound in a ringtone the tool wrote; -1 when it cannot be read.
double secondsIn(const std::string& path) {
    auto loaded = kit::AudioFileDecoder::loadWhole(path, kit::engineStreamFormat());
    return loaded ? double(loaded->frames) / 44100.0 : -1;
}

class RenderRingtoneTool : public ::testing::Test {
protected:
    mediatest::TempFolder folder;
    const std::string errors = folder.file("stderr.txt");
    const std::string m4a = song(folder.file("song.m4a"), {"ipod", "aac", 44100, 2, 128000, ""});
};

}  // namespace

// OUTPUT is written only where nothing is, or over a regular file other than the source; a folder, the
// source itself (by its name or a hard link), a device or a link are refused with one line and exit 2,
// and left as they were.
TEST_F(RenderRingtoneTool, WritesOverARegularFileOnlyAndRefusesTheRest) {
    struct Case {
        const char* name;
        std::function<std::string()> output;  // makes what OUTPUT names; its path
        int status;
        const char* says;                               // in the one line on stderr, for a refusal
        std::function<void(const std::string&)> check;  // what OUTPUT holds afterwards
    };
    // Half a second, and at most the one AAC frame (1024 frames) that a decode of the ringtone adds.
    const auto isRingtone = [](const std::string& path) {
        EXPECT_NEAR(secondsIn(path), 0.5 + 0.0116, 0.0117);
    };
    const Case cases[] = {
        {"nothing there", [&] { return folder.file("new.m4r"); }, 0, "", isRingtone},
        {"an older ringtone",
         [&] {
             writeText(folder.file("old.m4r"), "an older ringtone");
             return folder.file("old.m4r");
         },
         0, "", isRingtone},
        {"a folder with a file in it",
         [&] {
             writeText(folder.file("Ringtones/keep.txt"), "kept");
             return folder.file("Ringtones");
         },
         2, "is a folder", [&](const std::string& path) { EXPECT_EQ(readText(path + "/keep.txt"), "kept"); }},
        {"the source itself", [&] { return m4a; }, 2, "is the source itself",
         [&](const std::string& path) { EXPECT_EQ(readText(path).substr(4, 4), "ftyp"); }},
        {"a hard link to the source",
         [&] {
             EXPECT_EQ(::link(m4a.c_str(), folder.file("link.m4a").c_str()), 0);
             return folder.file("link.m4a");
         },
         2, "is the source itself", [&](const std::string&) { EXPECT_NEAR(secondsIn(m4a), 0.5, 0.05); }},
        {"a device", [] { return std::string("/dev/null"); }, 2, "is not a regular file",
         [](const std::string& path) {
             struct stat info {};
             EXPECT_EQ(::stat(path.c_str(), &info), 0);
             EXPECT_TRUE(S_ISCHR(info.st_mode));
         }},
        {"a link to a file",
         [&] {
             writeText(folder.file("target.txt"), "kept");
             std::filesystem::create_symlink(folder.file("target.txt"), folder.file("symlink.m4r"));
             return folder.file("symlink.m4r");
         },
         2, "is not a regular file",
         [&](const std::string&) { EXPECT_EQ(readText(folder.file("target.txt")), "kept"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = c.output();
        const auto ran = runTool({m4a, output}, errors);
        EXPECT_EQ(ran.status, c.status) << ran.errors;
        if (c.status == 0) {
            EXPECT_EQ(ran.errors, "");
        } else {
            EXPECT_EQ(ran.lines(), 1u) << ran.errors;
            EXPECT_NE(ran.errors.find(c.says), std::string::npos) << ran.errors;
        }
        c.check(output);
        // No temporary file is left beside it.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            EXPECT_NE(entry.path().filename().string().rfind(".", 0), 0u) << entry.path();
    }
}

// Damaged copies of a good file: a length the timestamps cannot give, or a sound that ends before it, is
// measured by decoding, so the ringtone holds the whole song, never silence in place of sound, and the
// file's length in messages is its real one; a file with no sound the tool can read says so, in one line
// (FFmpeg's own log stays quiet).
TEST_F(RenderRingtoneTool, ADamagedFileGetsItsRealLengthOrOneLineSayingWhy) {
    const auto aiff = song(folder.file("song.aiff"), {"aiff", "pcm_s16be", 44100, 2, 0, ""});
    const auto alac = song(folder.file("song-alac.m4a"), {"ipod", "alac", 44100, 2, 0, ""});
    // The first entry of the table of sample times: 2^31-1 samples of 2^32-1 ticks.
    const auto liar = patched(m4a, folder.file("liar.m4a"), "stts", 12, 0x7FFFFFFFu);
    patched(liar, liar, "stts", 16, 0xFFFFFFFFu);
    // AAC frames in the middle damaged: the decoder drops them, so the sound ends a frame or two (23 ms
    // each) before the length its times give.
    const auto dropped = patched(m4a, folder.file("dropped.m4a"), "mdat", 2000, 0xFFFFFFFFu);
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> options;
        int status;
        const char* says;  // the whole line for a refusal, after the tool's name
        double seconds;    // the ringtone's length for a render
    };
    const Case cases[] = {
        {"the good m4a", m4a, {}, 0, "", 0.5},
        {"an m4a whose times lie", liar, {}, 0, "", 0.5},
        {"an m4a whose times lie, asked for more than it holds",
         liar,
         {"--to", "100000"},
         2,
         "the selection 0.000..100000.000 s is outside the file (0.5",
         0},
        {"an m4a whose times lie, its last 0.1 s", liar, {"--from", "0.4"}, 0, "", 0.1},
        {"an aiff whose COMM chunk claims 2 GB",
         patched(aiff, folder.file("comm.aiff"), "COMM", 4, 0x7FFFFFFFu),
         {},
         2,
         " holds no sound this tool can read",
         0},
        {"an alac m4a whose sample size is 2 GB",
         patched(alac, folder.file("stsz.m4a"), "stsz", 8, 0x7FFFFFFFu),
         {},
         2,
         " holds no sound this tool can read",
         0},
        {"an m4a with a damaged frame", dropped, {}, 0, "", 0.47},
        {"an m4a with a damaged frame, from 0.288 s to its end", dropped, {"--from", "0.288"}, 0, "", 0.19},
        {"an m4a with a damaged frame, asked for up to its stated end",
         dropped,
         {"--to", "0.5"},
         2,
         "before the selection's end (0.500 s)",
         0},
        {"a file of no sound at all",
         [&] {
             writeText(folder.file("text.mp3"), "not a sound at all");
             return folder.file("text.mp3");
         }(),
         {},
         2,
         "cannot read the sound file ",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = folder.file("out.m4r");
        std::vector<std::string> args{c.source, output};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto ran = runTool(args, errors);
        EXPECT_EQ(ran.status, c.status) << ran.errors;
        if (c.status == 0) {
            EXPECT_EQ(ran.errors, "");
            EXPECT_NEAR(secondsIn(output), c.seconds, 0.03);
        } else {
            EXPECT_EQ(ran.lines(), 1u) << ran.errors;
            EXPECT_EQ(ran.errors.rfind("render-ringtone: ", 0), 0u) << ran.errors;
            EXPECT_NE(ran.errors.find(c.says), std::string::npos) << ran.errors;
        }
        std::filesystem::remove(output);
    }
}
