// tessel_avian_driver.dll: the natives of AvianDriver.java, for the Java suite that runs the
// shipped DLLs in Avian. Test support, never shipped. Window handles cross as the library's
// do: the 32-bit value sign-extended into the long, and back from its low 32 bits.
#include <objbase.h>
#include <windows.h>

#include <jni.h>

#include <string>

#include "dialog_driver.h"

namespace {

// Keeps only the low 32 bits of the long and sign-extends them to pointer width. For example,
// 0xFFFFFFFF80001234 and 0x80001234 give the same handle, so values from javaWindow come back
// unchanged.
HWND windowOf(jlong value) {
    return reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<LONG>(value)));
}

// The reverse: the handle is cut to 32 bits and sign-extended into the jlong.
jlong javaWindow(HWND window) {
    return static_cast<jlong>(static_cast<LONG>(reinterpret_cast<LONG_PTR>(window)));
}

// Modified UTF-8 from Java is ASCII for every text the suite passes.
std::string text(JNIEnv* env, jstring value) {
    // A null string, or one whose characters cannot be obtained, becomes the empty string.
    if (value == nullptr) {
        return {};
    }
    const char* chars = env->GetStringUTFChars(value, nullptr);
    if (chars == nullptr) {
        return {};
    }
    // Copied before the release, so the text outlives the virtual machine's buffer.
    std::string copy(chars);
    env->ReleaseStringUTFChars(value, chars);
    return copy;
}

}  // namespace

// Each use opens an exported C function with the JNI name for class AvianDriver in the default
// package; the parameter list follows the macro.
#define DRIVER(type, name) extern "C" __declspec(dllexport) type JNICALL Java_AvianDriver_##name

DRIVER(jboolean, initializeCom)(JNIEnv*, jclass) {
    const HRESULT result = CoInitialize(nullptr);
    // S_FALSE means COM was already initialized on this thread, so both results count as success.
    return result == S_OK || result == S_FALSE ? JNI_TRUE : JNI_FALSE;
}

DRIVER(jint, currentThreadId)(JNIEnv*, jclass) {
    return static_cast<jint>(GetCurrentThreadId());
}

DRIVER(jlong, waitForDialogOf)(JNIEnv*, jclass, jint thread) {
    // The lambda looks up the given thread's dialog, and whatever handle waitForDialog returns is
    // given back in the Java form.
    return javaWindow(
        testkit::waitForDialog([thread] { return testkit::dialogOfThread(static_cast<DWORD>(thread)); }));
}

DRIVER(jboolean, dialogShowing)(JNIEnv*, jclass, jint thread) {
    return testkit::dialogOfThread(static_cast<DWORD>(thread)) != nullptr ? JNI_TRUE : JNI_FALSE;
}

DRIVER(void, press)(JNIEnv*, jclass, jlong dialog, jint button) {
    testkit::press(windowOf(dialog), button);
}

DRIVER(void, typeFileNameAndPressOk)(JNIEnv* env, jclass, jlong dialog, jstring typed) {
    testkit::typeFileNameAndPressOk(windowOf(dialog), text(env, typed).c_str());
}

DRIVER(jboolean, showsText)(JNIEnv* env, jclass, jlong dialog, jstring wanted) {
    return testkit::showsText(windowOf(dialog), text(env, wanted)) ? JNI_TRUE : JNI_FALSE;
}

DRIVER(jstring, treeSelection)(JNIEnv* env, jclass, jlong dialog) {
    return env->NewStringUTF(testkit::treeSelection(windowOf(dialog)).c_str());
}

DRIVER(jboolean, okEnabled)(JNIEnv*, jclass, jlong dialog) {
    return testkit::okEnabled(windowOf(dialog)) ? JNI_TRUE : JNI_FALSE;
}

DRIVER(jboolean, selectFolder)(JNIEnv* env, jclass, jlong dialog, jstring path) {
    return testkit::selectFolder(windowOf(dialog), text(env, path)) ? JNI_TRUE : JNI_FALSE;
}

DRIVER(jintArray, windowRect)(JNIEnv* env, jclass, jlong window) {
    // r starts zeroed; the array holds left, top, right, bottom in that order.
    RECT r{};
    GetWindowRect(windowOf(window), &r);
    const jint values[] = {r.left, r.top, r.right, r.bottom};
    // If NewIntArray fails, null is returned and nothing is copied.
    jintArray out = env->NewIntArray(4);
    if (out != nullptr) {
        env->SetIntArrayRegion(out, 0, 4, values);
    }
    return out;
}

DRIVER(jlong, foregroundWindow)(JNIEnv*, jclass) {
    return javaWindow(GetForegroundWindow());
}

DRIVER(jlong, createWindow)(JNIEnv*, jclass, jint x, jint y) {
    return javaWindow(testkit::createTopLevel(true, x, y));
}

DRIVER(void, destroyWindow)(JNIEnv*, jclass, jlong window) {
    DestroyWindow(windowOf(window));
}
