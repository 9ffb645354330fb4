// The 32-bit meanings that the Java values keep on 64-bit Windows too. Window handles and the
// predefined registry keys are 32-bit values there, sign-extended to pointer width; Java holds
// a window in a long (only its low 32 bits name it) and a root key in an int.
#pragma once

#include <windows.h>

#include <jni.h>

#include <cstdint>

// A window handle from Java's long: its low 32 bits, sign-extended.
inline HWND windowFromJava(jlong value) {
    return reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<LONG>(value)));
}

// A window handle for Java's long: its 32-bit value sign-extended, so that Java sees the
// value that windowFromJava takes back.
inline jlong windowToJava(HWND window) {
    return static_cast<jlong>(static_cast<int32_t>(reinterpret_cast<intptr_t>(window)));
}

// A predefined key from Java's int, which is the key's handle value itself (no table maps
// it), sign-extended: HKEY_CURRENT_USER is 0xFFFFFFFF80000001 on 64-bit Windows.
inline HKEY rootKeyFromJava(jint rootKey) {
    return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(rootKey));
}
