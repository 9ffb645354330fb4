/*
 * Calls the CoreNativeNT family once per case. It moves the cursor and reads the position back,
 * looks up one variable and one meant to be undefined, and asks for three special-folder ids. Each
 * string result is printed quoted, or as null when the call returns none.
 */
#include <cstdio>

#include "tour.h"

void tourDesktop(jnihost::Vm& vm, jnihost::Library& lib) {
    namespace exports = tessel::exports;
    std::printf("\nCoreNativeNT\n");

    // The exports are static natives, so a null jclass is passed for the class argument.
    jboolean moved = lib.call<jboolean>(exports::CoreNativeNT::setCursorPos, jclass{}, vm.newPoint(200, 150));
    jobject point = lib.call<jobject>(exports::CoreNativeNT::getCursorPos, jclass{});
    // When getCursorPos returns null, nothing is printed, not even the setCursorPos result.
    if (point != nullptr) {
        auto [x, y] = vm.pointValue(point);
        std::printf("  setCursorPos(200, 150) -> %s; getCursorPos() -> (%d, %d)\n", moved ? "true" : "false",
                    static_cast<int>(x), static_cast<int>(y));
    }

    for (const char* variable : {"WINEPREFIX", "TESSEL_UNDEFINED_VARIABLE"}) {
        jstring value =
            lib.call<jstring>(exports::CoreNativeNT::getEnvVariable, jclass{}, vm.newStringUtf8(variable));
        std::printf("  getEnvVariable(\"%s\") -> %s\n", variable,
                    value ? ("\"" + vm.stringUtf8(value) + "\"").c_str() : "null");
    }

    for (jint folder : {5, 26, 0x7ff0}) {
        jstring path = lib.call<jstring>(exports::CoreNativeNT::getSpecialFolderLocation, jclass{}, folder);
        std::printf("  getSpecialFolderLocation(%d) -> %s\n", static_cast<int>(folder),
                    path ? ("\"" + vm.stringUtf8(path) + "\"").c_str() : "null");
    }
}
