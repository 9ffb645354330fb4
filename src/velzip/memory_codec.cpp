// VelzipFile: compressing and decompressing byte arrays with the shared compressor, and the
// questions about a Velzip header, of the open file or held in a Java array.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "com_velmor_coreutil_toolkit_VelzipFile.h"
#include "velzip/size_bounds.h"
#include "velzip/velzip_state.h"

#include "bridge/jni_guards.h"

using namespace velzip;

namespace {

// Picks both the size formula sizesFit applies and the compressor call runCodec makes.
enum class Codec { Compress, UnCompress };

// The size checks (size_bounds.cpp), after the checks this library adds: null
// arrays, negative sizes and sizes beyond the arrays are refused the same way.
bool sizesFit(JNIEnv* env, Codec codec, jbyteArray dst, jint dstSize, jbyteArray src, jint srcSize) {
    // Nulls are tested first, so arrayLength's -1 for a null array never reaches the length
    // comparisons. For example, srcSize 10 with a 5-byte src array is refused here, before either
    // formula is consulted.
    if (dst == nullptr || src == nullptr || dstSize < 0 || srcSize < 0 || srcSize > arrayLength(env, src) ||
        dstSize > arrayLength(env, dst)) {
        return false;
    }
    // For example, Compress with srcSize 100 needs dstSize of at least 137 (100 * 1.01 + 36), and
    // UnCompress with dstSize 137 accepts srcSize up to 100 ((137 - 36) / 1.01).
    return codec == Codec::Compress ? encodeSizesFit(dstSize, srcSize) : decodeSizesFit(dstSize, srcSize);
}

// Gives the compressor's count, or 0 when the sizes are refused, the source bytes cannot be
// obtained or memory runs out. Only the size refusal records a failure.
jint runCodec(JNIEnv* env, Codec codec, jbyteArray dst, jint dstSize, jbyteArray src, jint srcSize) {
    if (!sizesFit(env, codec, dst, dstSize, src, srcSize)) {
        // Every refusal records the same id and message, whichever check failed, so the caller
        // cannot tell a null array from a short one.
        recordFailure(kBadBufferSizes, kMsgBadBufferSizes);
        return 0;
    }
    // Only read: copying the source back would overwrite the output when dst is src.
    BytesForReading source(env, src);
    // Nothing is recorded here; the call simply gives 0 and dst is untouched.
    if (source.get() == nullptr) {
        return 0;
    }
    unsigned int n = 0;
    if (ensureCompressor()) {
        // The compressor writes into this native buffer, never into dst itself, so output and
        // input stay separate memory even when dst and src are one Java array. A dstSize of 0
        // still allocates a valid zero-length buffer.
        std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[dstSize]);
        if (out) {
            const auto* in = reinterpret_cast<const unsigned char*>(source.get());
            n = codec == Codec::Compress
                    ? compressor->Compress(out.get(), static_cast<unsigned>(dstSize), in, srcSize)
                    : compressor->UnCompress(out.get(), static_cast<unsigned>(dstSize), in, srcSize);
            // The copy is limited to dstSize, but n itself is returned unlimited, so a result
            // above dstSize tells the caller more bytes were produced than were copied.
            const jsize copy = n <= static_cast<unsigned>(dstSize) ? static_cast<jsize>(n) : dstSize;
            env->SetByteArrayRegion(dst, 0, copy, reinterpret_cast<const jbyte*>(out.get()));
        }
    }
    // If the compressor or the buffer cannot be allocated, n is still 0 and dst is left as it was.
    return static_cast<jint>(n);
}

// The queries about the open file: with none open, kNoInputStream is recorded; then the compressor is
// made, as for every query but isVelmorEncryptedN.
bool openFileQueryReady() {
    // fid is -1 only when no file is open: closeStreams resets it and both open helpers set it.
    // Because openForWrite sets it too, these queries also run against a file opened for writing.
    if (fid < 0) {
        recordFailure(kNoInputStream, kMsgNoInputStream);
        return false;
    }
    // A compressor that cannot be allocated gives false with nothing recorded.
    return ensureCompressor();
}

// The byte-array header queries: a null array or one shorter than a header gives 0 without
// reading it; nothing is recorded either way.
template <class Query>
jint queryHeader(JNIEnv* env, jbyteArray header, Query query) {
    if (!ensureCompressor()) {
        return 0;
    }
    const unsigned int headerBytes = Zel_Compress::GetNumHeaderBytes();
    const jint length = arrayLength(env, header);
    // A length of -1 is a null array. Any array shorter than the header size is refused before its
    // elements are ever obtained.
    if (length < 0 || static_cast<unsigned>(length) < headerBytes) {
        return 0;
    }
    BytesForReading elements(env, header);
    if (elements.get() == nullptr) {
        return 0;
    }
    // The lambda gets the array's bytes from its first element, and its unsigned result is
    // narrowed to jint.
    return static_cast<jint>(query(reinterpret_cast<const unsigned char*>(elements.get())));
}

}  // namespace

extern "C" {

// Gives the compressed byte count, or 0 on any refusal (see runCodec).
jint JNICALL Java_com_velmor_coreutil_toolkit_VelzipFile_encodeMemN(JNIEnv* env, jclass, jbyteArray dst,
                                                                    jint dstSize, jbyteArray src,
                                                                    jint srcSize) {
    return runCodec(env, Codec::Compress, dst, dstSize, src, srcSize);
}

jint JNICALL Java_com_velmor_coreutil_toolkit_VelzipFile_decodeMemN(JNIEnv* env, jclass, jbyteArray dst,
                                                                    jint dstSize, jbyteArray src,
                                                                    jint srcSize) {
    return runCodec(env, Codec::UnCompress, dst, dstSize, src, srcSize);
}

jboolean JNICALL Java_com_velmor_coreutil_toolkit_VelzipFile_isVelmorZipN(JNIEnv*, jclass) {
    if (!openFileQueryReady()) {
        return JNI_FALSE;
    }
    // Only a result of exactly 1 counts as a Velzip file.
    return Zel_Compress::IsVelmorZipFormat(Zel::FileDesc(fid), 1) == 1 ? JNI_TRUE : JNI_FALSE;
}

jboolean JNICALL Java_com_velmor_coreutil_toolkit_VelzipFile_isVelmorEncryptedN(JNIEnv*, jclass) {
    // Unlike the other file queries, this one also needs inputStream, because it reads the version
    // from it. It never creates the compressor.
    if (fid < 0 || inputStream == nullptr) {
        recordFailure(kNoInputStream, kMsgNoInputStream);
        return JNI_FALSE;
    }
    const char* version = inputStream->get_zf_version();
    // Only the version "00" means not encrypted. A null version counts as encrypted.
    return version != nullptr && std::strcmp(version, "00") == 0 ? JNI_FALSE : JNI_TRUE;
}

jint JNICALL Java_com_velmor_coreutil_toolkit_VelzipFile_getNumCompressedBytesN__(JNIEnv*, jclass) {
    if (!openFileQueryReady()) {
        return 0;
    }
    return static_cast<jint>(Zel_Compress::GetNumCompressedBytes(Zel::FileDesc(fid)));
}

// The __ and ___3B suffixes are JNI's overload mangling: no arguments versus one byte[] argument.
jint JNICALL Java_com_velmor_coreutil_toolkit_VelzipFile_getNumCompressedBytesN___3B(JNIEnv* env, jclass,
                                                                                     jbyteArray header) {
    return queryHeader(env, header,
                       [](const unsigned char* h) { return Zel_Compress::GetNumCompressedBytes(h); });
}

jint JNICALL Java_com_velmor_coreutil_toolkit_VelzipFile_getNumUncompressedBytesN__(JNIEnv*, jclass) {
    if (!openFileQueryReady()) {
        return 0;
    }
    return static_cast<jint>(Zel_Compress::GetNumUnCompressedBytes(Zel::FileDesc(fid)));
}

jint JNICALL Java_com_velmor_coreutil_toolkit_VelzipFile_getNumUncompressedBytesN___3B(JNIEnv* env, jclass,
                                                                                       jbyteArray header) {
    return queryHeader(env, header,
                       [](const unsigned char* h) { return Zel_Compress::GetNumUnCompressedBytes(h); });
}

// Needs neither an open file nor an array; it gives 0 only when the compressor cannot be made.
jint JNICALL Java_com_velmor_coreutil_toolkit_VelzipFile_getNumHeaderBytesN(JNIEnv*, jclass) {
    if (!ensureCompressor()) {
        return 0;
    }
    return static_cast<jint>(Zel_Compress::GetNumHeaderBytes());
}

jint JNICALL Java_com_velmor_coreutil_toolkit_VelzipFile_getSizeofCompressedBuffer(JNIEnv*, jclass, jint size,
                                                                                   jboolean withHeader,
                                                                                   jboolean worstCase,
                                                                                   jboolean align16) {
    // Exactly 1 is true; any other byte Java's caller may pass is false.
    const unsigned char header = withHeader == 1 ? 1 : 0;
    const unsigned char bound = worstCase == 1 ? 1 : 0;
    const unsigned char rounded = align16 == 1 ? 1 : 0;
    if (!ensureCompressor()) {
        return 0;
    }
    // A negative size becomes a large unsigned value here; for example, -1 becomes 4294967295.
    return static_cast<jint>(
        Zel_Compress::GetSizeofCompressedBuffer(static_cast<unsigned>(size), header, bound, rounded));
}

jint JNICALL Java_com_velmor_coreutil_toolkit_VelzipFile_getSizeofUnCompressedBuffer(JNIEnv* env, jclass,
                                                                                     jbyteArray header) {
    // The three flags are fixed at 1, 1, 0; the Java caller chooses none of them.
    return queryHeader(env, header, [](const unsigned char* h) {
        return Zel_Compress::GetSizeofUnCompressedBuffer(h, 1, 1, 0);
    });
}

}  // extern "C"
