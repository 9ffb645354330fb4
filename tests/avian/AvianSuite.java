import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;

/**
 * The shipped DLLs in Avian, reached only through the jar's classes, as the application reaches
 * them. Prints "PASS name" or "FAIL name: why" per case, then how many of the natives were
 * called and "N passed, M failed"; exits with 0 only when nothing failed. An argument runs
 * only the cases whose names start with it ("registry.", or one case's full name).
 *
 * Properties: tessel.driver, the path of tessel_avian_driver.dll (AvianDriver's natives);
 * tessel.work, a writable Windows folder for the files the cases make.
 */
public final class AvianSuite {
    private AvianSuite() {}

    /** Every native method of the five classes; the overloads by their argument lists. */
    static final String[] ALL_NATIVES = {
        "getCursorPos", "setCursorPos", "getEnvVariable", "getSpecialFolderLocation",
        "initialize", "openFileN", "closeFileN", "getErrorMsgN", "getErrorIdN", "printLineN", "writeDataN",
        "readDataN", "readLineN", "encodeMemN", "decodeMemN", "isVelmorZipN", "isVelmorEncryptedN",
        "getNumCompressedBytesN()", "getNumCompressedBytesN(byte[])", "getNumUncompressedBytesN()",
        "getNumUncompressedBytesN(byte[])", "getNumHeaderBytesN", "getSizeofCompressedBuffer",
        "getSizeofUnCompressedBuffer",
        "nativeActivateWindow", "nativeBrowseForFile", "nativeBrowseForSaveFile",
        "nativeBrowseForFolder", "nativeSetStatus",
        "nativeGetRegistryValue", "nativeGetRegistryValues", "nativeSetRegistryValue",
        "nativeSetRegistryValues", "nativeDeleteRegistryValue", "nativeDeleteRegistryKey",
    };

    public static void main(String[] args) {
        String only = args.length > 0 ? args[0] : "";
        String driver = System.getProperty("tessel.driver");
        try {
            System.load(driver);
        } catch (Throwable t) {
            // Only the dialog cases need it; they fail on their own without it.
            System.out.println("note: no dialog driver (-Dtessel.driver=" + driver + "): " + t);
        }
        List<Case> cases = new ArrayList<Case>();
        DesktopCases.addTo(cases);
        VelzipCases.addTo(cases);
        RegistryCases.addTo(cases);
        ChooserCases.addTo(cases);  // the dialogs last: they take a few seconds each

        List<String> called = new ArrayList<String>();
        int passed = 0;
        int failed = 0;
        try {
            for (Case c : cases) {
                if (!c.name.startsWith(only)) {
                    continue;
                }
                for (String n : c.natives) {
                    if (!called.contains(n)) {
                        called.add(n);
                    }
                }
                String why = c.outcome();
                if (why == null) {
                    passed++;
                    System.out.println("PASS " + c.name);
                } else {
                    failed++;
                    System.out.println("FAIL " + c.name + ": " + why);
                }
            }
        } finally {
            // Whatever happened: the test key, the suite's files and the scratch folder go.
            RegistryCases.cleanUp();
            VelzipCases.cleanUp();
            ChooserCases.cleanUp();
        }

        List<String> missing = new ArrayList<String>();
        for (String n : ALL_NATIVES) {
            if (!called.contains(n)) {
                missing.add(n);
            }
        }
        System.out.println("natives called: " + (ALL_NATIVES.length - missing.size()) + " of " + ALL_NATIVES.length);
        if (only.length() == 0) {
            if (missing.isEmpty()) {
                passed++;
                System.out.println("PASS suite.everyNativeCalled");
            } else {
                failed++;
                System.out.println("FAIL suite.everyNativeCalled: not called " + missing);
            }
        }
        System.out.println(passed + " passed, " + failed + " failed");
        System.out.flush();
        System.exit(failed == 0 ? 0 : 1);
    }

    /** The folder the runner gave for files, without a trailing separator. */
    static String workFolder() {
        String folder = System.getProperty("tessel.work");
        if (folder == null || folder.length() == 0) {
            folder = System.getProperty("java.io.tmpdir", ".");
        }
        while (folder.length() > 3 && (folder.endsWith("\\") || folder.endsWith("/"))) {
            folder = folder.substring(0, folder.length() - 1);
        }
        return folder;
    }

    static void writeFile(String path, byte[] bytes) throws IOException {
        FileOutputStream out = new FileOutputStream(path);
        out.write(bytes, 0, bytes.length);
        out.close();
    }

    static byte[] readFile(String path) throws IOException {
        FileInputStream in = new FileInputStream(path);
        try {
            ByteArrayOutputStream all = new ByteArrayOutputStream();
            byte[] buffer = new byte[8192];
            int n;
            while ((n = in.read(buffer, 0, buffer.length)) > 0) {
                all.write(buffer, 0, n);
            }
            return all.toByteArray();
        } finally {
            in.close();
        }
    }

    /** Removes a folder with the files and folders in it; whatever cannot go stays. */
    static void removeTree(File folder) {
        File[] children = folder.listFiles();
        if (children != null) {
            for (File child : children) {
                if (child.isDirectory()) {
                    removeTree(child);
                } else {
                    child.delete();
                }
            }
        }
        folder.delete();
    }
}
