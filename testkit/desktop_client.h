// The CoreNativeNT exports of libTessel_JNI.dll, for calling them the way Java calls the
// native methods, through the JNI host.
#pragma once

#include "tessel_exports.h"

namespace testkit::desktop {

constexpr const char* kGetCursorPos = tessel::exports::CoreNativeNT::getCursorPos;
constexpr const char* kSetCursorPos = tessel::exports::CoreNativeNT::setCursorPos;
constexpr const char* kGetEnv = tessel::exports::CoreNativeNT::getEnvVariable;
constexpr const char* kSpecialFolder = tessel::exports::CoreNativeNT::getSpecialFolderLocation;

}  // namespace testkit::desktop
