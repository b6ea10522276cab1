// The audio file stream parser: a push parser that is handed a file's bytes as they arrive and reports the
// file's properties and its audio packets through two callbacks, called synchronously from inside
// AudioFileStreamParseBytes. Built on libavformat with a custom I/O context over the bytes fed so far:
// a read that would need bytes not yet fed puts the demuxer back to the end of the last packet reported,
// and the parse goes on with the next bytes. ADTS AAC and MP3 packets come with packet descriptions (AAC
// packets with their ADTS headers, the stream's AudioSpecificConfig as the magic cookie); WAV linear PCM
// comes without, taken straight from the data chunk once libavformat has read the header (16-bit samples,
// one of each channel per frame; any other WAVE format is an invalid file). Statuses are the platform's
// four-character codes. One thread at a time.
#pragma once

#include <cstdint>

#include "kit/media/AudioTypes.h"

namespace kit {

struct AudioFileStream;
using AudioFileStreamID = AudioFileStream*;
using AudioFileStreamPropertyID = uint32_t;
using AudioFileTypeID = uint32_t;

struct AudioStreamPacketDescription {
    int64_t mStartOffset = 0;
    uint32_t mVariableFramesInPacket = 0;
    uint32_t mDataByteSize = 0;
};

struct AudioFormatListItem {
    AudioStreamBasicDescription mASBD;
    uint32_t mChannelLayoutTag = 0;
};

using AudioFileStream_PropertyListenerProc = void (*)(void* clientData, AudioFileStreamID stream,
                                                      AudioFileStreamPropertyID propertyID,
                                                      uint32_t* ioFlags);
using AudioFileStream_PacketsProc = void (*)(void* clientData, uint32_t numberBytes, uint32_t numberPackets,
                                             const void* inputData,
                                             AudioStreamPacketDescription* packetDescriptions);

inline constexpr AudioFileTypeID kAudioFileMP3Type = fourCharCode("MPG3");
inline constexpr AudioFileTypeID kAudioFileWAVEType = fourCharCode("WAVE");
inline constexpr AudioFileTypeID kAudioFileAIFCType = fourCharCode("AIFC");
inline constexpr AudioFileTypeID kAudioFileAIFFType = fourCharCode("AIFF");
inline constexpr AudioFileTypeID kAudioFileM4AType = fourCharCode("m4af");
inline constexpr AudioFileTypeID kAudioFileMPEG4Type = fourCharCode("mp4f");
inline constexpr AudioFileTypeID kAudioFileCAFType = fourCharCode("caff");
inline constexpr AudioFileTypeID kAudioFileAAC_ADTSType = fourCharCode("adts");

inline constexpr FourCharCode kAudioFormatMPEG4AAC = fourCharCode("aac ");
inline constexpr FourCharCode kAudioFormatMPEG4AAC_HE = fourCharCode("aach");
inline constexpr FourCharCode kAudioFormatMPEGLayer3 = fourCharCode(".mp3");

inline constexpr AudioFileStreamPropertyID kAudioFileStreamProperty_ReadyToProducePackets =
    fourCharCode("redy");
inline constexpr AudioFileStreamPropertyID kAudioFileStreamProperty_FileFormat = fourCharCode("ffmt");
inline constexpr AudioFileStreamPropertyID kAudioFileStreamProperty_DataFormat = fourCharCode("dfmt");
inline constexpr AudioFileStreamPropertyID kAudioFileStreamProperty_FormatList = fourCharCode("flst");
inline constexpr AudioFileStreamPropertyID kAudioFileStreamProperty_MagicCookieData = fourCharCode("mgic");
inline constexpr AudioFileStreamPropertyID kAudioFileStreamProperty_AudioDataByteCount = fourCharCode("bcnt");
inline constexpr AudioFileStreamPropertyID kAudioFileStreamProperty_DataOffset = fourCharCode("doff");
inline constexpr AudioFileStreamPropertyID kAudioFileStreamProperty_MaximumPacketSize = fourCharCode("psze");
inline constexpr AudioFileStreamPropertyID kAudioFileStreamProperty_PacketSizeUpperBound =
    fourCharCode("pkub");

inline constexpr uint32_t kAudioFileStreamParseFlag_Discontinuity = 1;
inline constexpr uint32_t kAudioFileStreamSeekFlag_OffsetIsEstimated = 1;

inline constexpr OSStatus kAudioFileStreamError_UnsupportedFileType = OSStatus(fourCharCode("typ?"));
inline constexpr OSStatus kAudioFileStreamError_UnsupportedProperty = OSStatus(fourCharCode("pty?"));
inline constexpr OSStatus kAudioFileStreamError_BadPropertySize = OSStatus(fourCharCode("!siz"));
inline constexpr OSStatus kAudioFileStreamError_InvalidPacketOffset = OSStatus(fourCharCode("pck?"));
inline constexpr OSStatus kAudioFileStreamError_InvalidFile = OSStatus(fourCharCode("dta?"));
inline constexpr OSStatus kAudioFileStreamError_ValueUnknown = OSStatus(fourCharCode("unk?"));
inline constexpr OSStatus kAudioFileStreamError_IllegalOperation = OSStatus(fourCharCode("nope"));

// Hints other than ADTS, MP3 and WAVE fail with kAudioFileStreamError_UnsupportedFileType.
OSStatus AudioFileStreamOpen(void* clientData, AudioFileStream_PropertyListenerProc propertyListener,
                             AudioFileStream_PacketsProc packets, AudioFileTypeID fileTypeHint,
                             AudioFileStreamID* outStream);
// With kAudioFileStreamParseFlag_Discontinuity the bytes do not follow the previous ones (after a seek):
// the parser starts again at the next packet boundary it finds.
OSStatus AudioFileStreamParseBytes(AudioFileStreamID stream, uint32_t dataByteSize, const void* data,
                                   uint32_t flags);
OSStatus AudioFileStreamGetPropertyInfo(AudioFileStreamID stream, AudioFileStreamPropertyID propertyID,
                                        uint32_t* outDataSize, bool* outWritable);
// ioDataSize is the room at outData on the way in, the size written on the way out.
OSStatus AudioFileStreamGetProperty(AudioFileStreamID stream, AudioFileStreamPropertyID propertyID,
                                    uint32_t* ioDataSize, void* outData);
// The byte offset (from the data offset) of a packet: exact for packets already parsed and for constant
// packet sizes, otherwise estimated from the average packet so far (the flag says so).
OSStatus AudioFileStreamSeek(AudioFileStreamID stream, int64_t packetOffset, int64_t* outDataByteOffset,
                             uint32_t* ioFlags);
OSStatus AudioFileStreamClose(AudioFileStreamID stream);

}  // namespace kit
