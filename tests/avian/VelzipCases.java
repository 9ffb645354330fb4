import com.velmor.coreutil.toolkit.VelzipFile;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.util.Arrays;
import java.util.List;
import java.util.Random;

/**
 * VelzipFile: the one open file and its failure record, lines and blocks through it, the
 * memory codec and the header queries. The first case runs before any other VelzipFile call.
 */
final class VelzipCases {
    private VelzipCases() {}

    static final String NO_OUTPUT = "Output stream has not been initialized.";
    static final String NO_INPUT = "Input stream has not been initialized.";
    static final String BAD_SIZES = "Incorrect buffer sizes specified.";

    private static String folder;

    /** The suite's own folder below the work folder, made on first use. */
    static String dir() {
        if (folder == null) {
            folder = AvianSuite.workFolder() + "\\velzip-suite";
            new File(folder).mkdirs();
        }
        return folder;
    }

    static String path(String name) {
        return dir() + "\\" + name;
    }

    static void cleanUp() {
        if (folder != null) {
            try {
                VelzipFile.closeFileN();
            } catch (Throwable t) {
                // the library never loaded: nothing is open
            }
            AvianSuite.removeTree(new File(folder));
        }
    }

    static void recorded(int id, String message, String what) {
        Case.eq(id, VelzipFile.getErrorIdN(), what + " (id)");
        Case.eq(message, VelzipFile.getErrorMsgN(), what + " (message)");
    }

    /** Clears the failure record: a successful open starts afresh. */
    static void forget() {
        Case.isTrue(VelzipFile.openFileN(path("reset.vz"), true) && VelzipFile.closeFileN(), "open and close reset.vz");
    }

    /** Compressible text: words and spaces. */
    static byte[] words(int size) {
        byte[] line = Case.ascii("velzip stream header zlib ");
        byte[] out = new byte[size];
        for (int i = 0; i < size; ++i) {
            out[i] = line[i % line.length];
        }
        return out;
    }

    /** A Velzip file of these bytes, written through the library. */
    static void writeVelzip(String file, byte[] content) {
        Case.isTrue(VelzipFile.openFileN(file, true), "open " + file + " for writing");
        Case.eq(1, VelzipFile.writeDataN(content, content.length), "writeDataN into " + file);
        Case.isTrue(VelzipFile.closeFileN(), "closeFileN");
    }

    static int codec(boolean decode, byte[] dst, int dstSize, byte[] src, int srcSize) {
        return decode ? VelzipFile.decodeMemN(dst, dstSize, src, srcSize)
                      : VelzipFile.encodeMemN(dst, dstSize, src, srcSize);
    }

    /** Operations that need an open file, by number, each giving its result as an int. */
    static int needingAFile(int op) {
        switch (op) {
            case 0: return VelzipFile.printLineN("x") ? 1 : 0;
            case 1: return VelzipFile.writeDataN(new byte[3], 3);
            case 2: return VelzipFile.readDataN(new byte[4], 4);
            case 3: return VelzipFile.readLineN() == null ? 0 : 1;
            case 4: return VelzipFile.isVelmorZipN() ? 1 : 0;
            case 5: return VelzipFile.isVelmorEncryptedN() ? 1 : 0;
            case 6: return VelzipFile.getNumCompressedBytesN();
            default: return VelzipFile.getNumUncompressedBytesN();
        }
    }

    static void addTo(List<Case> cases) {
        cases.add(new Case("velzip.openFailures", "initialize", "getErrorIdN", "getErrorMsgN", "closeFileN",
                "openFileN", "printLineN") {
            void run() throws Exception {
                VelzipFile.initialize();
                recorded(0, null, "nothing recorded at load");
                eq(true, VelzipFile.closeFileN(), "closeFileN with nothing open");
                String missing = path("missing-\u00e9.vz");
                String plain = path("plain.txt");
                String noFolder = path("no-folder\\new.vz");
                String dir = dir();
                AvianSuite.writeFile(plain, ascii("just text\n"));
                Object[][] failures = {
                    {null, false, 1, "NULL file path detected.\n"},
                    {"", true, 2, "File path is the empty string.\n"},
                    {missing, false, 5, "File " + missing + " does not exist."},
                    {dir, false, 4, "File " + dir + " does not have read permissions."},
                    {plain, false, 3, "Failure to open file " + plain + " for read."},
                    {noFolder, true, 7, "Cannot write to file " + noFolder + "."},
                    {dir, true, 7, "Cannot write to file " + dir + "."},
                };
                for (Object[] f : failures) {
                    String what = "openFileN(" + show(f[0]) + ", " + f[1] + ")";
                    isTrue(VelzipFile.openFileN(path("w.vz"), true), "open w.vz before " + what);
                    eq(false, VelzipFile.openFileN((String) f[0], (Boolean) f[1]), what);
                    recorded((Integer) f[2], (String) f[3], what);
                    eq(false, VelzipFile.printLineN("x"), "after " + what + " no file is open");
                }
            }
        });

        cases.add(new Case("velzip.withoutAFile", "printLineN", "writeDataN", "readDataN", "readLineN",
                "isVelmorZipN", "isVelmorEncryptedN", "getNumCompressedBytesN()", "getNumUncompressedBytesN()",
                "openFileN", "closeFileN", "getErrorIdN", "getErrorMsgN") {
            void run() {
                int[] results = {0, -1, -1, 0, 0, 0, 0, 0};
                int[] ids = {8, 8, 9, 9, 9, 9, 9, 9};
                for (int op = 0; op < results.length; ++op) {
                    forget();
                    eq(results[op], needingAFile(op), "operation " + op + " without a file");
                    recorded(ids[op], ids[op] == 8 ? NO_OUTPUT : NO_INPUT, "operation " + op + " without a file");
                }
                eq(true, VelzipFile.closeFileN(), "closeFileN with nothing open");
                eq(9, VelzipFile.getErrorIdN(), "closing keeps the record");
            }
        });

        cases.add(new Case("velzip.linesRoundTrip", "openFileN", "printLineN", "getNumUncompressedBytesN()",
                "isVelmorZipN", "closeFileN", "readLineN", "getErrorIdN", "getErrorMsgN") {
            void run() {
                String file = path("lines-\u00e9.vz");  // crosses as UTF-8 and is the name on disk
                String full = repeat('w', 2046) + "\n";  // 2047 bytes: the longest line read whole
                String longer = repeat('z', 3000) + "\n";
                String text = "caf\u00e9 \u65e5\u672c \uD83D\uDE00\n";
                isTrue(VelzipFile.openFileN(file, true), "open for writing");
                recorded(0, null, "a successful open clears the record");
                eq(true, VelzipFile.printLineN("abc"), "printLineN(abc)");
                eq(true, VelzipFile.printLineN(""), "printLineN of an empty line");
                eq(3, VelzipFile.getNumUncompressedBytesN(), "no line feed added, nothing for the empty line");
                for (String line : new String[] {"\n", "\n", full, text, longer, "last, without line feed"}) {
                    eq(true, VelzipFile.printLineN(line), "printLineN of " + line.length() + " characters");
                }
                eq(false, VelzipFile.printLineN(null), "printLineN(null)");
                eq(0, VelzipFile.getErrorIdN(), "printLineN(null) records nothing");
                eq(true, VelzipFile.isVelmorZipN(), "isVelmorZipN on the file being written");
                eq(true, VelzipFile.closeFileN(), "closeFileN");
                isTrue(new File(file).exists(), "the file has its name on disk: " + file);

                isTrue(VelzipFile.openFileN(file, false), "open for reading");
                String[] expected = {"abc\n", "\n", full, text, longer.substring(0, 2047), longer.substring(2047),
                    "last, without line feed"};
                for (int i = 0; i < expected.length; ++i) {
                    eq(expected[i], VelzipFile.readLineN(), "line " + i + " read back");
                }
                eq(null, VelzipFile.readLineN(), "readLineN at the end");
                eq(0, VelzipFile.getErrorIdN(), "the end is no failure");
                eq(false, VelzipFile.printLineN("x"), "printLineN on a file open for reading");
                eq(true, VelzipFile.isVelmorZipN(), "isVelmorZipN on the file being read");
                recorded(8, NO_OUTPUT, "a success keeps the earlier failure");
                VelzipFile.closeFileN();
            }
        });

        cases.add(new Case("velzip.blocksRoundTrip", "openFileN", "writeDataN", "readDataN", "closeFileN",
                "getErrorIdN", "getErrorMsgN") {
            void run() {
                byte[] data = new byte[180000];
                new Random(7).nextBytes(data);
                isTrue(VelzipFile.openFileN(path("blocks.vz"), true), "open for writing");
                eq(1, VelzipFile.writeDataN(ascii("12345\n"), 6), "writeDataN of a short line");
                int at = 0;
                for (int size : new int[] {0, 1, 65536, 100000}) {
                    eq(1, VelzipFile.writeDataN(slice(data, at, at + size), size), "writeDataN of " + size + " bytes");
                    at += size;
                }
                eq(1, VelzipFile.writeDataN(slice(data, at, at + 5000), 1000), "writeDataN of 1000 of 5000 bytes");
                at += 1000;
                // Refused before the array is touched.
                eq(0, VelzipFile.writeDataN(null, 0), "writeDataN(null)");
                recorded(14, BAD_SIZES, "writeDataN(null)");
                eq(0, VelzipFile.writeDataN(new byte[3], 4), "writeDataN, length beyond the array");
                VelzipFile.closeFileN();

                isTrue(VelzipFile.openFileN(path("blocks.vz"), false), "open for reading");
                byte[] ten = new byte[10];
                Arrays.fill(ten, (byte) 0x55);
                eq(6, VelzipFile.readDataN(ten, 10), "a read stops after the line feed");
                eq(ascii("12345\nUUUU"), ten, "only the bytes read are copied");
                ByteArrayOutputStream all = new ByteArrayOutputStream();
                byte[] buffer = new byte[65536];
                int n;
                while ((n = VelzipFile.readDataN(buffer, buffer.length)) > 0) {
                    all.write(buffer, 0, n);
                }
                eq(0, n, "readDataN at the end");
                eq(0, VelzipFile.getErrorIdN(), "the end is no failure");
                eq(slice(data, 0, at), all.toByteArray(), "the blocks read back");
                eq(0, VelzipFile.readDataN(null, 3), "readDataN(null)");
                recorded(14, BAD_SIZES, "readDataN(null)");
                VelzipFile.closeFileN();
            }
        });

        cases.add(new Case("velzip.headerQueries", "getNumHeaderBytesN", "isVelmorZipN", "isVelmorEncryptedN",
                "getNumCompressedBytesN()", "getNumUncompressedBytesN()", "getNumCompressedBytesN(byte[])",
                "getNumUncompressedBytesN(byte[])", "getSizeofUnCompressedBuffer", "openFileN", "writeDataN",
                "closeFileN", "getErrorIdN", "getErrorMsgN") {
            void run() throws Exception {
                String q = path("q.vz");
                writeVelzip(q, words(30000));
                byte[] file = AvianSuite.readFile(q);
                eq(16, VelzipFile.getNumHeaderBytesN(), "getNumHeaderBytesN");
                isTrue(VelzipFile.openFileN(q, false), "open for reading");
                eq(true, VelzipFile.isVelmorZipN(), "isVelmorZipN");
                eq(false, VelzipFile.isVelmorEncryptedN(), "isVelmorEncryptedN of version text 00");
                eq(file.length - 16, VelzipFile.getNumCompressedBytesN(), "compressed bytes of the open file");
                eq(30000, VelzipFile.getNumUncompressedBytesN(), "uncompressed bytes of the open file");
                VelzipFile.closeFileN();
                recorded(0, null, "the queries record nothing");

                // The same header in an array, with no file open.
                eq(file.length - 16, VelzipFile.getNumCompressedBytesN(file), "compressed bytes of the header array");
                eq(30000, VelzipFile.getNumUncompressedBytesN(file), "uncompressed bytes of the header array");
                eq(30000, VelzipFile.getNumUncompressedBytesN(slice(file, 0, 16)), "the 16 header bytes alone");
                eq(30001, VelzipFile.getSizeofUnCompressedBuffer(file), "getSizeofUnCompressedBuffer: room for a zero");
                byte[] foreign = slice(file, 0, 16);
                foreign[0] = 'X';
                eq(0, VelzipFile.getSizeofUnCompressedBuffer(foreign), "a header with a foreign mark is refused");
                eq(0, VelzipFile.getNumCompressedBytesN((byte[]) null), "a null header array");
                eq(0, VelzipFile.getNumUncompressedBytesN(slice(file, 0, 15)), "a header array one byte short");
                byte[] huge = slice(file, 0, 16);
                Arrays.fill(huge, 12, 16, (byte) -1);
                eq(-1, VelzipFile.getNumUncompressedBytesN(huge), "a count of 2^32-1 keeps its bits");
                recorded(0, null, "header arrays record nothing");

                // Only the version text "00" is unencrypted.
                String[] versions = {"01", "", "0", "000", "00"};
                for (int i = 0; i < versions.length; ++i) {
                    byte[] patched = slice(file, 0, file.length);
                    Arrays.fill(patched, 4, 8, (byte) 0);
                    System.arraycopy(ascii(versions[i]), 0, patched, 4, versions[i].length());
                    AvianSuite.writeFile(path("v" + i + ".vz"), patched);
                    isTrue(VelzipFile.openFileN(path("v" + i + ".vz"), false), "open version " + show(versions[i]));
                    eq(!versions[i].equals("00"), VelzipFile.isVelmorEncryptedN(),
                            "encrypted, version " + show(versions[i]));
                }

                // A file being written answers about itself, and has no input stream.
                isTrue(VelzipFile.openFileN(path("w.vz"), true), "open for writing");
                eq(1, VelzipFile.writeDataN(ascii("hello"), 5), "writeDataN");
                eq(true, VelzipFile.isVelmorZipN(), "isVelmorZipN while writing");
                eq(5, VelzipFile.getNumUncompressedBytesN(), "uncompressed bytes so far");
                eq(false, VelzipFile.isVelmorEncryptedN(), "isVelmorEncryptedN while writing");
                recorded(9, NO_INPUT, "isVelmorEncryptedN while writing");
                VelzipFile.closeFileN();
            }
        });

        cases.add(new Case("velzip.memoryRoundTrip", "encodeMemN", "decodeMemN", "getNumCompressedBytesN(byte[])",
                "getNumUncompressedBytesN(byte[])", "openFileN", "closeFileN", "getErrorIdN") {
            void run() {
                forget();
                byte[] text = words(10400);
                int bound = (int) (text.length * 1.01 + 36);
                byte[] packed = new byte[bound];
                int n = VelzipFile.encodeMemN(packed, bound, text, text.length);
                isTrue(n > 16 && n < 1000, "text compresses: " + n + " bytes");
                eq(n - 16, VelzipFile.getNumCompressedBytesN(packed), "the packed header's compressed count");
                eq(text.length, VelzipFile.getNumUncompressedBytesN(packed), "the packed header's uncompressed count");
                byte[] back = new byte[20000];
                Arrays.fill(back, (byte) 0x55);
                eq(text.length, VelzipFile.decodeMemN(back, back.length, packed, n), "decodeMemN");
                eq(text, slice(back, 0, text.length), "text round trip");
                eq(0x55, back[text.length], "only the bytes produced are copied");

                // One array as source and destination keeps the output.
                byte[] alone = new byte[200];
                int k = VelzipFile.encodeMemN(alone, 200, slice(text, 0, 100), 100);
                byte[] same = new byte[200];
                System.arraycopy(text, 0, same, 0, 100);
                eq(k, VelzipFile.encodeMemN(same, 200, same, 100), "encodeMemN in place");
                eq(slice(alone, 0, k), slice(same, 0, k), "the packed bytes in place");
                eq(100, VelzipFile.decodeMemN(same, 200, same, k), "decodeMemN in place");
                eq(slice(text, 0, 100), slice(same, 0, 100), "the bytes back in place");
                eq(0, VelzipFile.getErrorIdN(), "nothing recorded");
            }
        });

        cases.add(new Case("velzip.bufferSizeChecks", "encodeMemN", "decodeMemN", "openFileN", "closeFileN",
                "getErrorIdN", "getErrorMsgN") {
            void run() {
                // codec (0 encode, 1 decode), srcSize, the smallest dstSize accepted
                int[][] edges = {{0, 100, 137}, {0, 0, 36}, {0, 1024, 1070}, {0, 1, 37},
                    {1, 1024, 1071}, {1, 100, 137}, {1, 1, 38}, {1, 0, 35}};
                byte[] src = words(1024);
                for (int[] e : edges) {
                    String what = (e[0] == 0 ? "encodeMemN" : "decodeMemN") + " of " + e[1] + " into ";
                    forget();
                    int got = codec(e[0] == 1, new byte[2000], e[2], src, e[1]);
                    isTrue(e[0] == 1 || got > 0, what + e[2] + " compresses: " + got);
                    eq(0, VelzipFile.getErrorIdN(), what + e[2] + " is accepted");
                    eq(0, codec(e[0] == 1, new byte[2000], e[2] - 1, src, e[1]), what + (e[2] - 1));
                    recorded(14, BAD_SIZES, what + (e[2] - 1) + " is refused");
                }
                byte[] big = new byte[5000];
                byte[] small = new byte[10];
                for (int d = 0; d < 2; ++d) {
                    String name = d == 0 ? "encodeMemN" : "decodeMemN";
                    Object[][] refused = {
                        {big, 100, big, 100}, {null, 1000, small, 10}, {big, 1000, null, 0}, {big, -1, small, 10},
                        {big, 1000, small, -1}, {big, 1000, small, 11}, {small, 1000, small, 10}};
                    for (int i = 0; i < refused.length; ++i) {
                        Object[] r = refused[i];
                        forget();
                        int got = codec(d == 1, (byte[]) r[0], (Integer) r[1], (byte[]) r[2], (Integer) r[3]);
                        eq(0, got, name + " call " + i);
                        eq(14, VelzipFile.getErrorIdN(), name + " call " + i + " is refused");
                    }
                }
                eq(new byte[5000], big, "a refused call writes nothing");
            }
        });

        cases.add(new Case("velzip.compressedBufferSizes", "getSizeofCompressedBuffer") {
            void run() {
                // flags: with the header, for the worst case, rounded up to 16
                eq(1000, VelzipFile.getSizeofCompressedBuffer(1000, false, false, false), "no flag");
                eq(1016, VelzipFile.getSizeofCompressedBuffer(1000, true, false, false), "first flag");
                eq(1013, VelzipFile.getSizeofCompressedBuffer(1000, false, true, false), "second flag");
                eq(1008, VelzipFile.getSizeofCompressedBuffer(1000, false, false, true), "third flag");
                eq(1024, VelzipFile.getSizeofCompressedBuffer(1000, false, true, true), "second and third flags");
                eq(1040, VelzipFile.getSizeofCompressedBuffer(1000, true, true, true), "all flags");
                eq(-1, VelzipFile.getSizeofCompressedBuffer(-1, true, true, true), "2^32-1, saturated, keeps its bits");
            }
        });
    }
}
