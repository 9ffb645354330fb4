// Small scoped holders of JNI resources, so that every way out of a native releases what it
// took, and the one question asked after every call that may raise.
#pragma once

#include <jni.h>

// Byte-array elements taken with GetByteArrayElements only to be read, released with
// JNI_ABORT when the guard goes out of scope: nothing to copy back, and a copy back could
// overwrite what another thread wrote into the array meanwhile.
struct PinnedBytes {
    JNIEnv* env;
    jbyteArray array;
    jbyte* elements;

    ~PinnedBytes() {
        if (elements != nullptr) {
            env->ReleaseByteArrayElements(array, elements, JNI_ABORT);
        }
    }
};

inline bool exceptionPending(JNIEnv* env) {
    return env->ExceptionOccurred() != nullptr;
}
