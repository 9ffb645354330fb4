package com.velmor.coreutil;

/** Loads the native libraries that the classes of this package tree need, once per class. */
public final class NativeLibraries {
    private NativeLibraries() {}

    /**
     * Loads libZelbrin, then libTessel_JNI. A JVM loads each by its full path from
     * java.library.path, but Windows looks for libTessel_JNI.dll's own import, libZelbrin.dll,
     * beside java.exe, in the system folders, the working folder and on PATH, never in the
     * folder of the DLL that imports it; once libZelbrin.dll is loaded, the import binds to it.
     * A libZelbrin that can't be loaded here is left for Windows to find as before (beside
     * java.exe, on PATH or in the working folder), so such deployments keep working.
     */
    public static void load() {
        try {
            System.loadLibrary("libZelbrin");
        } catch (UnsatisfiedLinkError leftToWindows) {
            // libTessel_JNI's load below says what is missing if Windows can't find it either.
        }
        System.loadLibrary("libTessel_JNI");
    }
}
