// Small scoped holders of JNI resources, so that every way out of a native releases what it
// took, and the one question asked after every call that may raise.
#pragma once

#include <jni.h>

// Modified UTF-8 chars of a Java string, released when the guard goes out of scope. Null
// for a null string, and when the virtual machine is out of memory (its error then pending).
struct UtfChars {
    JNIEnv* env;
    jstring text;
    const char* chars;

    UtfChars(JNIEnv* e, jstring t)
        : env(e), text(t), chars(t == nullptr ? nullptr : e->GetStringUTFChars(t, nullptr)) {}
    ~UtfChars() {
        if (chars != nullptr) {
            env->ReleaseStringUTFChars(text, chars);
        }
    }
    UtfChars(const UtfChars&) = delete;
    UtfChars& operator=(const UtfChars&) = delete;
    const char* get() const { return chars; }
};

// The UTF-16 units of a Java string (never null), released when the guard goes out of scope;
// null when the virtual machine is out of memory (its error then pending).
struct StringChars {
    JNIEnv* env;
    jstring text;
    const jchar* units;

    StringChars(JNIEnv* e, jstring t) : env(e), text(t), units(e->GetStringChars(t, nullptr)) {}
    ~StringChars() {
        if (units != nullptr) {
            env->ReleaseStringChars(text, units);
        }
    }
    StringChars(const StringChars&) = delete;
    StringChars& operator=(const StringChars&) = delete;
    const jchar* get() const { return units; }
};

// Byte-array elements pinned with GetByteArrayElements and released, with the mode given,
// when the guard goes out of scope; null for a null array, and when the virtual machine is
// out of memory (its error then pending).
template <jint ReleaseMode>
struct PinnedBytes {
    JNIEnv* env;
    jbyteArray array;
    jbyte* elements;

    PinnedBytes(JNIEnv* e, jbyteArray a)
        : env(e), array(a), elements(a == nullptr ? nullptr : e->GetByteArrayElements(a, nullptr)) {}
    ~PinnedBytes() {
        if (elements != nullptr) {
            env->ReleaseByteArrayElements(array, elements, ReleaseMode);
        }
    }
    PinnedBytes(const PinnedBytes&) = delete;
    PinnedBytes& operator=(const PinnedBytes&) = delete;
    jbyte* get() const { return elements; }
};

// Pinned only to be read: released with JNI_ABORT. There is nothing to copy back, and a copy
// back could overwrite what another thread, or the same call's output, wrote meanwhile.
using BytesForReading = PinnedBytes<JNI_ABORT>;

// Pinned to be written in place: released with mode 0, which copies the changes back.
using BytesForWriting = PinnedBytes<0>;

// Whether the virtual machine has an exception pending: after one, only the few JNI calls
// that clear or inspect it may follow. ExceptionCheck makes no local reference.
inline bool exceptionPending(JNIEnv* env) {
    return env->ExceptionCheck() == JNI_TRUE;
}
