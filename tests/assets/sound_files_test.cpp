// Every sound the table plays must be a plain 16-bit PCM WAV that any sound device opens.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pellora {
namespace {

// Root folder of the sound files, taken from PELLORA_COMMON_DIR; each catalogue name is joined to
// it with a slash.
const std::string kCommon = PELLORA_COMMON_DIR;

// Result of ReadWav: valid is set only after every check passes, and problem holds the reason for
// the first failed check, which the tests print on failure.
struct WavInfo {
    bool valid = false;
    std::string problem;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    // Size of the data chunk body in bytes, as its chunk header states it.
    std::uint32_t dataBytes = 0;
};

// Reads an unsigned little-endian value of 1 to 4 bytes, shifting in from the last byte down, so
// the bytes 0x10 0x00 give 16. It does no bounds check, so the caller must make sure that at +
// bytes lies within b.
std::uint32_t Le(const std::vector<unsigned char>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    }
    return v;
}

// Walks the RIFF chunks; a fmt chunk of PCM (format 1) and a data chunk within the file are
// required, in any order, with other chunks skipped.
WavInfo ReadWav(const std::string& path) {
    WavInfo info;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        info.problem = "missing";
        return info;
    }
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "WAVE") {
        info.problem = "not a RIFF WAVE file";
        return info;
    }
    bool haveFormat = false, haveData = false;
    std::size_t at = 12;
    // Each chunk has a 4-byte id and a 4-byte size before its body. A tail shorter than 8 bytes
    // ends the walk rather than failing.
    while (at + 8 <= b.size()) {
        const std::string id(b.begin() + static_cast<std::ptrdiff_t>(at),
                             b.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::uint32_t size = Le(b, at + 4, 4);
        const std::size_t body = at + 8;
        // This check comes before any field is read, so once size is at least 16 the fmt reads
        // below stay inside the buffer.
        if (body + size > b.size()) {
            info.problem = "chunk " + id + " runs past the end";
            return info;
        }
        if (id == "fmt ") {
            if (size < 16 || Le(b, body, 2) != 1) {
                info.problem = "not PCM";
                return info;
            }
            info.channels = static_cast<int>(Le(b, body + 2, 2));
            info.sampleRate = static_cast<int>(Le(b, body + 4, 4));
            const std::uint32_t byteRate = Le(b, body + 8, 4);
            const std::uint32_t blockAlign = Le(b, body + 12, 2);
            info.bitsPerSample = static_cast<int>(Le(b, body + 14, 2));
            // For 16-bit mono at 22050 Hz, the block align must be 1 * 16 / 8 = 2 and the byte
            // rate 2 * 22050 = 44100.
            if (blockAlign != static_cast<std::uint32_t>(info.channels * info.bitsPerSample / 8) ||
                byteRate != blockAlign * static_cast<std::uint32_t>(info.sampleRate)) {
                info.problem = "inconsistent format";
                return info;
            }
            haveFormat = true;
        } else if (id == "data") {
            info.dataBytes = size;
            haveData = true;
        }
        // An odd-sized chunk body is followed by one pad byte, so the next chunk always starts at
        // an even offset.
        at = body + size + (size % 2);
    }
    if (!haveFormat || !haveData) {
        info.problem = "fmt or data chunk missing";
        return info;
    }
    info.valid = true;
    return info;
}

// Seventeen fixed files plus 2 code sets * 2 genders * 9 endings = 36 voice files, 53 in all.
std::vector<std::string> CatalogueFiles() {
    std::vector<std::string> files = {
        "music/majiang.wav", "music/dapai.wav",  "music/qupai.wav",   "music/xipai.wav",
        "music/zhise.wav",   "music/tishi.wav",  "pk/sys020.wav",     "pk/sys030.wav",
        "pk/sys110.wav",     "pk/sys080.wav",    "voices/sys010.wav", "rqmpx/sys070.wav",
        "rqmpx/sys040.wav",  "rqmpx/sys050.wav", "rqmpx/sys060.wav",  "pk/sys121.wav",
        "pk/sys150.wav",
    };
    // Voice sets: "v" + voice code 1 + voice code 2 + gender digit + "0" + ending.
    for (const char* codes : {"0001", "0002"}) {
        for (const char* gender : {"0", "1"}) {
            for (const char* ending : {"05.wav", "04.wav", "07.wav", "a1.wav", "a2.wav", "a3.wav",
                                       "a4.wav", "a5.wav", "a6.wav"}) {
                // For example, codes 0001 with gender 1 and ending a1.wav give
                // rqmpx/v000110a1.wav.
                files.push_back(std::string("rqmpx/v") + codes + gender + "0" + ending);
            }
        }
    }
    return files;
}

TEST(SoundFiles, EveryFileIsShort16BitPcm) {
    for (const auto& name : CatalogueFiles()) {
        const WavInfo w = ReadWav(kCommon + "/" + name);
        ASSERT_TRUE(w.valid) << name << ": " << w.problem;
        EXPECT_EQ(w.bitsPerSample, 16) << name;
        EXPECT_TRUE(w.channels == 1 || w.channels == 2) << name;
        EXPECT_GE(w.sampleRate, 8000) << name;
        EXPECT_GT(w.dataBytes, 0u) << name;
        // Only whole frames are allowed, each holding 2 bytes per channel at 16 bits.
        EXPECT_EQ(w.dataBytes % static_cast<std::uint32_t>(w.channels * 2), 0u) << name;
        // Length in seconds: 88200 data bytes of stereo at 22050 Hz last 88200 / (2 * 2 * 22050) =
        // 1 second.
        const double seconds = double(w.dataBytes) / (w.channels * 2.0 * w.sampleRate);
        EXPECT_LE(seconds, 10.0) << name;
    }
}

TEST(SoundFiles, ReaderRejectsBrokenFiles) {
    const std::string dir = ::testing::TempDir();
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir + name, std::ios::binary) << bytes;
        return dir + name;
    };
    auto le32 = [](std::uint32_t v) {
        return std::string{char(v & 255), char((v >> 8) & 255), char((v >> 16) & 255),
                           char((v >> 24) & 255)};
    };
    // A 16-byte fmt body with sample rate 22050 and byte rate 44100; with a block align of 2 these
    // satisfy byteRate == blockAlign * sampleRate.
    const std::string fmt16 = std::string("fmt ") + le32(16) + std::string("\x01\x00\x01\x00", 4) +
                              le32(22050) + le32(44100) + std::string("\x02\x00\x10\x00", 4);
    // The RIFF size of 40 counts WAVE (4 bytes), the 24-byte fmt chunk and the 12-byte data chunk
    // with its 4 zero bytes.
    const std::string good =
        std::string("RIFF") + le32(40) + "WAVE" + fmt16 + "data" + le32(4) + std::string(4, '\0');
    EXPECT_TRUE(ReadWav(write("good.wav", good)).valid);
    EXPECT_FALSE(ReadWav(dir + "absent.wav").valid);
    // Cutting 2 bytes leaves the data chunk claiming 4 bytes where only 2 remain, so the chunk
    // runs past the end.
    EXPECT_FALSE(ReadWav(write("short.wav", good.substr(0, good.size() - 2))).valid);
    std::string floatFormat = good;
    // Offset 20 is the 12-byte RIFF header plus the 8-byte fmt chunk header, which is the low byte
    // of the format field.
    floatFormat[20] = 3;  // IEEE float instead of PCM
    EXPECT_FALSE(ReadWav(write("float.wav", floatFormat)).valid);
    // A RIFF size of 28 covers WAVE and the fmt chunk only; with no data chunk, the walk ends and
    // the file is rejected.
    EXPECT_FALSE(
        ReadWav(write("nodata.wav", std::string("RIFF") + le32(28) + "WAVE" + fmt16)).valid);
}

}  // namespace
}  // namespace pellora
