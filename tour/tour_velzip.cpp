// VelzipFile: a Velzip file of lines and a block written and read back, a buffer compressed
// and decompressed in memory, and one failure as Java sees it.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tour.h"

namespace {

namespace exports = tessel::exports;

}  // namespace

void tourVelzip(jnihost::Vm& vm, jnihost::Library& lib) {
    std::printf("\nVelzipFile\n");
    wchar_t temp[MAX_PATH + 1];
    // GetTempPathW returns the length without the terminator, and that path ends in a backslash,
    // so the file name is appended directly.
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    // The é characters put a character outside ASCII in the name, and the path goes to the library
    // as a Java string.
    const std::u16string path = std::u16string(temp, temp + n) + u"tessel-tour-\u00e9t\u00e9.vz";
    const std::string shown = jnihost::utf8(path);

    // Reports the library's last error id and message, with the message as null when none is
    // returned.
    auto errorText = [&] {
        const jint id = lib.call<jint>(exports::VelzipFile::getErrorIdN, jclass{});
        jstring msg = lib.call<jstring>(exports::VelzipFile::getErrorMsgN, jclass{});
        return "id " + std::to_string(id) + ", \"" + (msg ? vm.stringUtf8(msg) : std::string("null")) + "\"";
    };

    // Write three lines and a block of 4096 bytes.
    const std::vector<std::string> lines = {"Velzip lines from Java\n", "caf\u00e9 \u65e5\u672c\n", "\n"};
    // Byte i is 'a' + i % 26, so byte 26 is 'a' again. The last byte is then overwritten with a
    // line feed.
    std::vector<uint8_t> block(4096);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>('a' + i % 26);
    }
    // With its only line feed at the end, the block reads back through the line-mode stream as one
    // piece.
    block.back() = '\n';
    jboolean opened =
        lib.call<jboolean>(exports::VelzipFile::openFileN, jclass{}, vm.newString(path), jboolean{1});
    std::printf("  openFileN(\"%s\", write) -> %s\n", shown.c_str(), opened ? "true" : "false");
    for (const std::string& line : lines) {
        lib.call<jboolean>(exports::VelzipFile::printLineN, jclass{}, vm.newStringUtf8(line));
    }
    const jint wrote =
        lib.call<jint>(exports::VelzipFile::writeDataN, jclass{}, vm.newByteArray(block), jint{4096});
    // The uncompressed count is taken while the file is still open for writing.
    const jint soFar = lib.call<jint>(exports::VelzipFile::getNumUncompressedBytesN, jclass{});
    lib.call<jboolean>(exports::VelzipFile::closeFileN, jclass{});
    std::printf("  printLineN x%u, writeDataN(4096 bytes) -> %d; %d bytes written\n",
                static_cast<unsigned>(lines.size()), static_cast<int>(wrote), static_cast<int>(soFar));

    // Read it back: lines first, then the block.
    opened = lib.call<jboolean>(exports::VelzipFile::openFileN, jclass{}, vm.newString(path), jboolean{0});
    std::printf("  openFileN(read) -> %s; isVelmorZipN %s, isVelmorEncryptedN %s, %d -> %d bytes\n",
                opened ? "true" : "false",
                lib.call<jboolean>(exports::VelzipFile::isVelmorZipN, jclass{}) ? "true" : "false",
                lib.call<jboolean>(exports::VelzipFile::isVelmorEncryptedN, jclass{}) ? "true" : "false",
                static_cast<int>(lib.call<jint>(exports::VelzipFile::getNumUncompressedBytesN, jclass{})),
                static_cast<int>(lib.call<jint>(exports::VelzipFile::getNumCompressedBytesN, jclass{})));
    // One readLineN is made per line written; the third line is just "\n".
    for (size_t i = 0; i < lines.size(); ++i) {
        jstring line = lib.call<jstring>(exports::VelzipFile::readLineN, jclass{});
        std::string text = line ? vm.stringUtf8(line) : "null";
        // A trailing line feed is shown as the two characters \n, so the printed line stays on one
        // line; the line "\n" prints as "\n".
        if (!text.empty() && text.back() == '\n') {
            text = text.substr(0, text.size() - 1) + "\\n";
        }
        std::printf("  readLineN() -> \"%s\"\n", text.c_str());
    }
    // The 8192-byte buffer is twice the block. The loop ends on 0, and also on a negative result.
    jbyteArray buffer = vm.newByteArray(std::vector<uint8_t>(8192));
    size_t total = 0;
    jint got;
    while ((got = lib.call<jint>(exports::VelzipFile::readDataN, jclass{}, buffer, jint{8192})) > 0) {
        total += static_cast<size_t>(got);
    }
    std::printf("  readDataN until 0 -> %u bytes back (the block reads as one line: it ends in \\n)\n",
                static_cast<unsigned>(total));
    lib.call<jboolean>(exports::VelzipFile::closeFileN, jclass{});
    // The u16string's chars are 16-bit like wchar_t on Windows, so the same path is handed to
    // DeleteFileW.
    DeleteFileW(reinterpret_cast<const wchar_t*>(path.c_str()));

    // In memory: compress a text buffer and back.
    std::string text;
    // The sentence is 53 characters, so 1887 copies give the first size not below 100000: 100011
    // bytes.
    while (text.size() < 100000) {
        text += "The Velzip container holds a header and a zlib body. ";
    }
    const jint srcSize = static_cast<jint>(text.size());
    // This gives 100011 * 1.01 + 36 = 101047.11, truncated to 101047 bytes of room for the header
    // and body.
    const jint dstSize = static_cast<jint>(srcSize * 1.01 + 36.0);
    jbyteArray packed = vm.newByteArray(std::vector<uint8_t>(dstSize));
    const jint packedSize =
        lib.call<jint>(exports::VelzipFile::encodeMemN, jclass{}, packed, dstSize,
                       vm.newByteArray(std::vector<uint8_t>(text.begin(), text.end())), srcSize);
    std::printf("  encodeMemN(%d bytes) -> %d bytes, ratio %.1f : 1; header %d bytes says %d -> %d\n",
                static_cast<int>(srcSize), static_cast<int>(packedSize),
                packedSize > 0 ? static_cast<double>(srcSize) / packedSize : 0.0,
                static_cast<int>(lib.call<jint>(exports::VelzipFile::getNumHeaderBytesN, jclass{})),
                static_cast<int>(lib.call<jint>(exports::VelzipFile::getNumUncompressedBytesN_byteArray,
                                                jclass{}, packed)),
                static_cast<int>(
                    lib.call<jint>(exports::VelzipFile::getNumCompressedBytesN_byteArray, jclass{}, packed)));
    // The output buffer is exactly the source size, so a decode must fill it completely to compare
    // as identical.
    jbyteArray back = vm.newByteArray(std::vector<uint8_t>(srcSize));
    const jint backSize =
        lib.call<jint>(exports::VelzipFile::decodeMemN, jclass{}, back, srcSize, packed, packedSize);
    const std::vector<uint8_t> backBytes = vm.byteArrayValue(back);
    std::printf("  decodeMemN -> %d bytes, %s\n", static_cast<int>(backSize),
                std::string(backBytes.begin(), backBytes.end()) == text ? "identical" : "DIFFERENT");

    // A refused size, as Java sees it.
    lib.call<jint>(exports::VelzipFile::encodeMemN, jclass{}, packed, jint{136}, packed, jint{100});
    std::printf("  encodeMemN(dstSize 136, srcSize 100) -> refused: %s\n", errorText().c_str());
}
