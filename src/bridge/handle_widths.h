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

// The registry view of a 32-bit process, kept on x64 so that the 64-bit library reads and
// writes the same keys as the 32-bit one (HKEY_LOCAL_MACHINE\SOFTWARE of an x86 installer,
// say, which 64-bit Windows keeps under WOW6432Node). Added to every open and create; a
// 32-bit process has that view without asking, so x86 passes its masks unchanged.
#if defined(_WIN64)
inline constexpr REGSAM kRegistryView = KEY_WOW64_32KEY;
#else
inline constexpr REGSAM kRegistryView = 0;
#endif

// Deletes parent\path (a key with no sub-keys) in that view: RegDeleteKeyExA with the view
// on x64, where RegDeleteKeyA would delete in the 64-bit one; RegDeleteKeyA on x86.
inline LONG deleteRegistryKey(HKEY parent, const char* path) {
#if defined(_WIN64)
    return RegDeleteKeyExA(parent, path, kRegistryView, 0);
#else
    return RegDeleteKeyA(parent, path);
#endif
}
