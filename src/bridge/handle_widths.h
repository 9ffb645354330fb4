// The 32-bit meanings that the Java values keep on 64-bit Windows too. Window handles and
// the predefined registry keys are 32-bit values there, sign-extended to pointer width;
// Java holds a window in a long (only its low 32 bits name it) and a root key in an int.
#pragma once

#include <windows.h>

#include <jni.h>

#include <cstdint>

// Java holds a window handle in a long; only its low 32 bits name the window. Window
// handles are 32-bit values on 64-bit Windows too, which sign-extends them to pointer width.
inline HWND windowFromJava(int64_t value) {
    return reinterpret_cast<HWND>(static_cast<LONG_PTR>(static_cast<LONG>(value)));
}

// The Java int is the predefined key's handle value itself; no table maps it.
inline HKEY rootKeyOf(jint rootKey) {
    return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(rootKey));
}
