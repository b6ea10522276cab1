// The ringtone maker's device commands: the microphone permission answer, picking a song with the library's
// marks (protected, in the cloud) or cancelling the picker, and probing a sound file in the device home.
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "kit/base/Log.h"
#include "kit/media/AudioSession.h"
#include "kit/media/library/MediaLibrary.h"
#include "kit/ui/Application.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Window.h"
#include "kit/ui/media/MediaPickerController.h"
#include "tools/tunavo-device/DeviceSession.h"

namespace tunavo::device {

namespace {

namespace fs = std::filesystem;

kit::Error makerFailure(DeviceErrorCode code, std::string description) {
    return kit::Error{DeviceErrorDomain, code, std::move(description)};
}

// The music picker presented anywhere in the key window, or null.
kit::ui::MediaPickerController* shownPicker() {
    // The walk starts at the key window's root and goes one controller deeper each round. With no
    // key window the controller is null, the loop is skipped and the answer is null.
    auto* window = kit::ui::Application::sharedApplication().keyWindow();
    kit::ui::ViewController* controller = window ? window->rootViewController().get() : nullptr;
    while (controller) {
        if (auto* picker = dynamic_cast<kit::ui::MediaPickerController*>(controller)) return picker;
        // What a controller presents is followed before a navigation stack's top, because the
        // presented controller lies over the stack.
        if (auto presented = controller->presentedViewController()) {
            controller = presented.get();
        } else if (auto* navigation = dynamic_cast<kit::ui::NavigationController*>(controller)) {
            controller = navigation->topViewController();
            if (controller && !controller->presentedViewController()) return nullptr;
        } else {
            return nullptr;
        }
    }
    return nullptr;
}

}  // namespace

// Any word but allow or deny fails before the shared audio session is touched, so a typing mistake
// leaves the earlier answer in force.
kit::ErrorOr<std::string> DeviceSession::microphone(const std::vector<std::string>& arguments) {
    const std::string& answer = arguments[0];
    if (answer != "allow" && answer != "deny")
        return kit::fail(makerFailure(BadArguments, "microphone takes allow or deny, not " + answer));
    kit::AudioSession::sharedInstance()->setRecordPermissionGranted(answer == "allow");
    return answer == "allow" ? "the microphone is allowed" : "the microphone is denied";
}

// Takes either "cancel" alone or a song's path with an optional mark. The word cancel is tested
// first, so a song whose path is exactly "cancel" cannot be picked by that name.
kit::ErrorOr<std::string> DeviceSession::pickSong(const std::vector<std::string>& arguments) {
    if (arguments[0] == "cancel") {
        if (arguments.size() > 1)
            return kit::fail(makerFailure(BadArguments, "pick cancel takes nothing more"));
        KIT_TRY_VOID(requireForeground("cancel the picker"));
        auto* picker = shownPicker();
        if (!picker) return kit::fail(makerFailure(PickFailed, "no music picker is on screen"));
        // The picker pointer is not owned here. It is used at once and not touched again after
        // cancel() and settle(), since the picker may be gone by then.
        picker->cancel();
        settle();
        return std::string("the picker was cancelled");
    }
    kit::SongMarks marks;
    if (arguments.size() > 1) {
        if (arguments[1] == "protected")
            marks.protectedContent = true;
        else if (arguments[1] == "cloud")
            marks.inCloud = true;
        else
            return kit::fail(
                makerFailure(BadArguments, "a song is marked protected or cloud, not " + arguments[1]));
    }
    // Marks are filed under the file name without its folders, so "songs/a.m4a protected" marks
    // "a.m4a". They are set before pick() runs so that they are already in place when the song is
    // chosen. With no mark word, default marks are passed just the same.
    kit::MediaLibrary::setMarks(fs::path(arguments[0]).filename().string(), marks);
    return pick({arguments[0]});
}

// Reports on the first audio stream of the file and fails if no sample of it can be decoded. The
// path is resolved in the device home, while the messages show the argument as it was typed.
kit::ErrorOr<std::string> DeviceSession::probe(const std::vector<std::string>& arguments) {
    KIT_TRY(std::string path, resolveInHome(arguments[0]));
    AVFormatContext* context = nullptr;
    // When opening fails, libavformat frees the context itself and leaves the pointer null, so
    // this return has nothing to close.
    if (int status = avformat_open_input(&context, path.c_str(), nullptr, nullptr); status < 0)
        return kit::fail(makerFailure(ListFailed, "cannot open " + arguments[0]));
    std::string result;
    const AVStream* stream = nullptr;
    // The loop stops at the first audio stream, so other streams, such as cover art, are passed
    // over. If the stream information cannot be read, stream stays null and the file counts as
    // having no sound.
    if (avformat_find_stream_info(context, nullptr) >= 0)
        for (unsigned i = 0; i < context->nb_streams && !stream; ++i)
            if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) stream = context->streams[i];
    if (!stream) {
        avformat_close_input(&context);
        return kit::fail(makerFailure(ListFailed, arguments[0] + " has no sound"));
    }
    // It must decode: every packet through the stream's decoder, counting frames.
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    // An unknown codec leaves the decoder null. The test of decodes then stops before using it,
    // and avcodec_free_context accepts a null context.
    AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    // Counts samples per channel, not interleaved values, so dividing by the sample rate gives
    // seconds: 441000 at 44100 Hz is 10.000 s, mono or stereo.
    int64_t frames = 0;
    bool decodes = decoder && avcodec_parameters_to_context(decoder, stream->codecpar) >= 0 &&
                   avcodec_open2(decoder, codec, nullptr) >= 0;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    while (decodes && av_read_frame(context, packet) >= 0) {
        // One packet may yield several frames or none yet, so frames are taken until the decoder
        // has no more to give. A packet the decoder refuses is skipped without ending the probe.
        if (packet->stream_index == stream->index && avcodec_send_packet(decoder, packet) >= 0)
            while (avcodec_receive_frame(decoder, frame) >= 0) frames += frame->nb_samples;
        // av_read_frame hands over a reference with each packet, so it is released here for
        // packets of other streams too.
        av_packet_unref(packet);
    }
    // The brand is metadata of MP4-family files. Elsewhere the entry is missing and the report
    // shows an empty brand.
    const AVDictionaryEntry* brand = av_dict_get(context->metadata, "major_brand", nullptr, 0);
    // Formatted before the cleanup, because stream and brand both point into the context that is
    // about to be closed.
    result =
        kit::format("%s: %s, %d Hz, %d channels, %.3f s, brand \"%s\"", arguments[0].c_str(),
                    avcodec_get_name(stream->codecpar->codec_id), stream->codecpar->sample_rate,
                    stream->codecpar->ch_layout.nb_channels,
                    stream->codecpar->sample_rate > 0 ? double(frames) / stream->codecpar->sample_rate : 0.0,
                    brand ? brand->value : "");
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&context);
    // Tested after the cleanup, so a failed decode releases the same objects as a good one.
    if (!decodes || frames == 0)
        return kit::fail(makerFailure(ListFailed, arguments[0] + " does not decode"));
    return result;
}

}  // namespace tunavo::device
