// The tool as a user runs it, on real files made here from one good song (and copies of it damaged in one
// field): what it writes, what it refuses to write over, the exit code and its one line on stderr.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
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
    int status = -1;     // -1 when it did not exit by itself
    int signal = 0;      // the signal that ended it, if one did
    std::string errors;  // what it wrote on stderr
    size_t lines() const { return size_t(std::count(errors.begin(), errors.end(), '\n')); }
};

// Far longer than any render here takes on a busy machine: a tool still running then waits for ever.
constexpr auto kToolDeadline = std::chrono::seconds(120);

// Starts the tool with the arguments, its stderr into the file; its process id, or 0.
pid_t startTool(const std::vector<std::string>& args, const std::string& errorsFile) {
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
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << std::strerror(spawned);
    return spawned == 0 ? child : 0;
}

// Waits for the started tool to end; its exit status or signal, and stderr. A tool still running at the
// deadline is killed, its status -1.
Ran finishTool(pid_t child, const std::string& errorsFile) {
    Ran ran;
    if (child == 0) return ran;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kToolDeadline;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        ::kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the tool was still running after " << kToolDeadline.count() << " s";
    } else if (ended == child && WIFEXITED(status)) {
        ran.status = WEXITSTATUS(status);
    } else if (ended == child && WIFSIGNALED(status)) {
        ran.signal = WTERMSIG(status);
    }
    ran.errors = readText(errorsFile);
    return ran;
}

// Runs the tool with the arguments; its exit status and stderr.
Ran runTool(const std::vector<std::string>& args, const std::string& errorsFile) {
    return finishTool(startTool(args, errorsFile), errorsFile);
}

// The hidden names in a folder (what the tool works in); empty once it has cleared up.
std::vector<std::string> hiddenIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".", 0) == 0) names.push_back(entry.path().filename());
    return names;
}

// Whether a hidden folder in `folder` holds a file: the render's temporary, while it writes.
bool renderIsWriting(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.path().filename().string().starts_with(".") || !entry.is_directory(error)) continue;
        for (const auto& inside : std::filesystem::directory_iterator(entry.path(), error)) {
            (void)inside;
            return true;
        }
    }
    return false;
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

// A FLAC file whose one frame holds the whole sound, `frames` of the test tone (at most 65,536), stereo at
// 44.1 kHz, stored verbatim: valid, but with no table of seek points and no second frame to find by seeking.
std::string oneFrameFlac(const std::string& path, uint32_t frames) {
    Bytes bytes = "fLaC";
    // The stream information, the last metadata block (34 bytes): block sizes, unknown frame sizes, then
    // 20 bits of rate, 3 of channels - 1, 5 of bits per sample - 1, 36 of frames; no MD5 sum.
    bytes += std::string("\x80\x00\x00\x22", 4);
    const auto putBigEndian = [](Bytes& into, uint64_t value, int size) {
        for (int i = size - 1; i >= 0; --i) into += char(uint8_t(value >> (8 * i)));
    };
    putBigEndian(bytes, frames, 2);
    putBigEndian(bytes, frames, 2);
    putBigEndian(bytes, 0, 3);
    putBigEndian(bytes, 0, 3);
    putBigEndian(bytes, (uint64_t(44100) << 44) | (uint64_t(1) << 41) | (uint64_t(15) << 36) | frames, 8);
    bytes += std::string(16, '\0');
    // The frame: sync, block size given at the header's end, 44.1 kHz, left and right, 16 bits, frame 0.
    Bytes frame = std::string("\xFF\xF8\x79\x18\x00", 5);
    putBigEndian(frame, frames - 1, 2);
    uint8_t crc8 = 0;
    for (const char c : frame) {
        crc8 ^= uint8_t(c);
        for (int bit = 0; bit < 8; ++bit) crc8 = uint8_t((crc8 & 0x80) ? (crc8 << 1) ^ 0x07 : crc8 << 1);
    }
    frame += char(crc8);
    for (int c = 0; c < 2; ++c) {
        frame += '\x02';  // a verbatim subframe
        for (uint32_t j = 0; j < frames; ++j) putBigEndian(frame, uint16_t(mediatest::tone(j, c)), 2);
    }
    uint16_t crc16 = 0;
    for (const char c : frame) {
        crc16 ^= uint16_t(uint8_t(c) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc16 = uint16_t((crc16 & 0x8000) ? (crc16 << 1) ^ 0x8005 : crc16 << 1);
    }
    putBigEndian(frame, crc16, 2);
    writeText(path, bytes + frame);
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
        {"an m4a whose times lie, its last 0.21 s", liar, {"--from", "0.3"}, 0, "", 0.21},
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
        // Its sound ends at 0.464 s: the selection to its end is at least the shortest a ringtone may be.
        {"an m4a with a damaged frame, from 0.264 s to its end", dropped, {"--from", "0.264"}, 0, "", 0.2},
        {"an m4a with a damaged frame, from 0.266 s to its end",
         dropped,
         {"--from", "0.266"},
         2,
         "ends at 0.464399 s, before its stated length: the selection 0.266..0.464399 s is shorter than the "
         "shortest ringtone (0.200 s)",
         0},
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

// SOURCE is read only when it is a file (or a link to one): a pipe, with or without a writer, a device,
// a socket and a folder are refused with one line and exit 2, without waiting on them, and nothing is
// written.
TEST_F(RenderRingtoneTool, ReadsOnlyARegularFileAsTheSource) {
    const std::string fifo = folder.file("pipe.m4a");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = folder.file("socket.m4a");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    std::filesystem::create_symlink(m4a, folder.file("link-to-song.m4a"));
    std::filesystem::create_directory(folder.file("folder.m4a"));
    struct Case {
        const char* name;
        std::string source;
        bool withWriter;  // a writer holds the pipe open while the tool runs
        int status;
        const char* says;  // in the one line on stderr, for a refusal
    };
    const Case cases[] = {
        {"the song", m4a, false, 0, ""},
        {"a link to the song", folder.file("link-to-song.m4a"), false, 0, ""},
        {"a pipe nobody writes to", fifo, false, 2, "pipe.m4a is not a regular file"},
        {"a pipe with a writer", fifo, true, 2, "pipe.m4a is not a regular file"},
        {"a device", "/dev/zero", false, 2, "/dev/zero is not a regular file"},
        {"a socket", socketPath, false, 2, "socket.m4a is not a regular file"},
        {"a folder", folder.file("folder.m4a"), false, 2, "folder.m4a is a folder, not a sound file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = folder.file("out.m4r");
        // Open for reading and writing, a pipe's opening does not wait for the other end.
        const int writer = c.withWriter ? ::open(c.source.c_str(), O_RDWR | O_NONBLOCK) : -1;
        if (c.withWriter) {
            ASSERT_GE(writer, 0);
        }
        const auto ran = runTool({c.source, output}, errors);
        if (writer >= 0) ::close(writer);
        EXPECT_EQ(ran.status, c.status) << ran.errors;
        if (c.status == 0) {
            EXPECT_EQ(ran.errors, "");
            EXPECT_NEAR(secondsIn(output), 0.5, 0.03);
        } else {
            EXPECT_EQ(ran.lines(), 1u) << ran.errors;
            EXPECT_NE(ran.errors.find(c.says), std::string::npos) << ran.errors;
            EXPECT_FALSE(std::filesystem::exists(output));
        }
        std::filesystem::remove(output);
    }
    ::close(listening);
}

// A selection is at least as long as the shortest the editor lets a user pick (0.2 s, 8,820 frames), and
// inside the file; one a frame shorter, or a frame past either end, is refused with one line and exit 2,
// and nothing is written. Numbers too large for any file are printed short.
TEST_F(RenderRingtoneTool, RefusesASelectionShorterThanTheShortestOrOutsideTheFile) {
    const auto wav = [&](uint32_t frames) {
        const auto path = folder.file("song-" + std::to_string(frames) + ".wav");
        mediatest::writeWav(path, frames, 44100, mediatest::tone);
        return path;
    };
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> options;
        const char* says;  // how the one line on stderr ends, for a refusal
        double seconds;    // the ringtone's length, for a render
    };
    const auto song = wav(22050);  // 0.5 s
    const Case cases[] = {
        {"0.2 s, typed as 0.1 to 0.3", song, {"--from", "0.1", "--to", "0.3"}, nullptr, 0.2},
        {"a frame short of 0.2 s",
         song,
         {"--from", "0.1", "--to", "0.29997"},
         "the selection 0.100..0.29997 s is shorter than the shortest ringtone (0.200 s)",
         0},
        {"a millionth of a second",
         song,
         {"--from", "0.1", "--to", "0.100001"},
         "the selection 0.100..0.100001 s is shorter than the shortest ringtone (0.200 s)",
         0},
        {"the last 0.2 s", song, {"--from", "0.3"}, nullptr, 0.2},
        {"a frame short of the last 0.2 s",
         song,
         {"--from", "0.30003"},
         "the selection 0.30003..0.500 s is shorter than the shortest ringtone (0.200 s)",
         0},
        {"up to the file's end", song, {"--from", "0.2", "--to", "0.5"}, nullptr, 0.3},
        {"past the file's end",
         song,
         {"--from", "0.2", "--to", "0.50003"},
         "the selection 0.200..0.50003 s is outside the file (0.500 s)",
         0},
        {"from the file's start", song, {"--from", "0", "--to", "0.2"}, nullptr, 0.2},
        {"before the file's start",
         song,
         {"--from", "-0.00003", "--to", "0.2"},
         "the selection -0.00003..0.200 s is outside the file (0.500 s)",
         0},
        {"from after to",
         song,
         {"--from", "0.4", "--to", "0.2"},
         "--from (0.400) must be before --to (0.200)",
         0},
        {"a file of 8,820 frames", wav(8820), {}, nullptr, 0.2},
        {"a file of 8,819 frames",
         wav(8819),
         {},
         "song-8819.wav lasts 0.199977 s, less than the shortest ringtone (0.200 s)",
         0},
        // Seconds printed in full up to a million, short from there on.
        {"to 999999.999 s",
         song,
         {"--to", "999999.999"},
         "the selection 0.000..999999.999 s is outside the file (0.500 s)",
         0},
        {"to a million seconds",
         song,
         {"--to", "1000000"},
         "the selection 0.000..1e+06 s is outside the file (0.500 s)",
         0},
        {"from 1e308 s", song, {"--from", "1e308"}, "--from (1e+308) must be before --to (0.500)", 0},
        {"from -1e308 s",
         song,
         {"--from", "-1e308"},
         "the selection -1e+308..0.500 s is outside the file (0.500 s)",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = folder.file("out.m4r");
        std::vector<std::string> args{c.source, output};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto ran = runTool(args, errors);
        if (!c.says) {
            EXPECT_EQ(ran.status, 0) << ran.errors;
            EXPECT_EQ(ran.errors, "");
            EXPECT_NEAR(secondsIn(output), c.seconds + 0.0116, 0.0117);
        } else {
            EXPECT_EQ(ran.status, 2);
            EXPECT_EQ(ran.lines(), 1u) << ran.errors;
            EXPECT_EQ(ran.errors.rfind("render-ringtone: ", 0), 0u) << ran.errors;
            const std::string ending = std::string(c.says) + "\n";
            EXPECT_TRUE(ran.errors.ends_with(ending)) << ran.errors;
            EXPECT_FALSE(std::filesystem::exists(output));
        }
        std::filesystem::remove(output);
    }
}

// A FLAC file of one frame, which the reader cannot seek in, is read from its start: the whole of it, or a
// part after its start, renders as any other file does; one of one frame shorter than a ringtone can be
// says so.
TEST_F(RenderRingtoneTool, RendersAFileItCannotSeekIn) {
    const auto flac = oneFrameFlac(folder.file("one-frame.flac"), 13230);  // 0.3 s
    const auto shortFlac = oneFrameFlac(folder.file("short.flac"), 4410);  // 0.1 s
    struct Case {
        const char* name;
        std::string source;
        std::vector<std::string> options;
        const char* says;
        double seconds;
    };
    const Case cases[] = {
        {"the whole of it", flac, {}, nullptr, 0.3},
        {"0.05 to 0.25 s", flac, {"--from", "0.05", "--to", "0.25"}, nullptr, 0.2},
        {"0.05 to 0.25 s reversed", flac, {"--from", "0.05", "--to", "0.25", "--reverse"}, nullptr, 0.2},
        {"0.1 s", shortFlac, {}, "short.flac lasts 0.100 s, less than the shortest ringtone (0.200 s)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = folder.file("out.m4r");
        std::vector<std::string> args{c.source, output};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto ran = runTool(args, errors);
        if (!c.says) {
            EXPECT_EQ(ran.status, 0) << ran.errors;
            EXPECT_EQ(ran.errors, "");
            EXPECT_NEAR(secondsIn(output), c.seconds + 0.0116, 0.0117);
        } else {
            EXPECT_EQ(ran.status, 2);
            EXPECT_NE(ran.errors.find(c.says), std::string::npos) << ran.errors;
            EXPECT_EQ(ran.lines(), 1u) << ran.errors;
        }
        std::filesystem::remove(output);
    }
}

// SIGINT, SIGTERM and SIGHUP sent while the render writes end the tool by that signal, with its hidden
// folder and the temporary file in it gone, and OUTPUT as it was.
TEST_F(RenderRingtoneTool, AStopSignalMidRenderLeavesNothingBehind) {
    // A minute of sound, shifted in pitch: a render long enough to be stopped in the middle.
    const auto source = folder.file("minute.wav");
    mediatest::writeWav(source, 60 * 44100, 44100, mediatest::tone);
    const auto output = folder.file("kept.m4r");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        writeText(output, "an older ringtone");
        const pid_t tool = startTool({source, output, "--pitch", "3"}, errors);
        ASSERT_NE(tool, 0);
        const auto deadline = std::chrono::steady_clock::now() + kToolDeadline;
        // Looked at without reaping the tool, should it end first.
        const auto ended = [&] {
            siginfo_t info{};
            return waitid(P_PID, id_t(tool), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
        };
        bool writing = false;
        while (!(writing = renderIsWriting(folder.path())) && !ended() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(writing) << "the render's temporary file never showed";
        ::kill(tool, signal);
        const auto ran = finishTool(tool, errors);
        EXPECT_EQ(ran.signal, signal) << "status " << ran.status << ": " << ran.errors;
        EXPECT_EQ(hiddenIn(folder.path()), std::vector<std::string>{});
        EXPECT_EQ(readText(output), "an older ringtone");
    }
}

// Any name the system allows renders, the hidden temporary's own name within the limit on a name's length
// (255 bytes) however long OUTPUT's is; a name one byte longer is refused in one line before any work.
TEST_F(RenderRingtoneTool, RendersToTheLongestLegalNameAndRefusesALongerOne) {
    for (const size_t length : {247u, 248u, 255u, 256u}) {
        SCOPED_TRACE(length);
        const auto output = folder.file(std::string(length - 4, 'n') + ".m4r");
        const auto ran = runTool({m4a, output}, errors);
        if (length <= 255) {
            EXPECT_EQ(ran.status, 0) << ran.errors;
            EXPECT_EQ(ran.errors, "");
            EXPECT_NEAR(secondsIn(output), 0.5 + 0.0116, 0.0117);
        } else {
            EXPECT_EQ(ran.status, 2);
            EXPECT_EQ(ran.lines(), 1u) << ran.errors;
            EXPECT_NE(ran.errors.find(": File name too long\n"), std::string::npos) << ran.errors;
        }
        EXPECT_EQ(hiddenIn(folder.path()), std::vector<std::string>{});
        std::error_code absentForTheLongest;
        std::filesystem::remove(output, absentForTheLongest);
    }
}
