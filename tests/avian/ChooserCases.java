import com.velmor.coreutil.hack.HackWindowsDirectoryChooser;
import com.velmor.coreutil.hack.HackWindowsDirectoryValidator;
import com.velmor.coreutil.hack.HackWindowsFileChooser;
import java.io.File;
import java.util.ArrayList;
import java.util.List;

/**
 * The open and save dialogs and the folder browser, shown for real and answered from a second
 * thread (DialogDriver). They work in a scratch folder right under C:\, which the folder
 * browser's tree reaches in a few clicks. The save case runs after the open case and shows the
 * work folder, so that the process's current folder, which file dialogs move, is no longer the
 * scratch folder when it is removed.
 */
final class ChooserCases {
    private ChooserCases() {}

    static final String[] FILTERS = {"Text files", "*.txt", "All files", "*.*"};
    private static String scratch;

    /** C:\tessel-avian-THREAD holding start, blocked, good, a.txt and b.txt, made on first use. */
    static String scratch(String child) throws Exception {
        if (scratch == null) {
            String folder = "C:\\tessel-avian-" + AvianDriver.currentThreadId();
            for (String name : new String[] {"", "\\start", "\\blocked", "\\good"}) {
                new File(folder + name).mkdir();
            }
            AvianSuite.writeFile(folder + "\\a.txt", new byte[0]);
            AvianSuite.writeFile(folder + "\\b.txt", new byte[0]);
            scratch = folder;
        }
        return child.length() == 0 ? scratch : scratch + "\\" + child;
    }

    static void cleanUp() {
        if (scratch != null) {
            AvianSuite.removeTree(new File(scratch));
        }
    }

    /** Placed so that (cx, cy) is its centre by integer halves of its size, never off the top or left. */
    static void expectCentred(long dialog, long cx, long cy) {
        int[] frame = AvianDriver.windowRect(dialog);
        Case.eq(Math.max(0, cx - (frame[2] - frame[0]) / 2), frame[0], "left edge of a dialog centred on x " + cx);
        Case.eq(Math.max(0, cy - (frame[3] - frame[1]) / 2), frame[1], "top edge of a dialog centred on y " + cy);
    }

    static HackWindowsFileChooser fileChooser(long cx, long cy) {
        HackWindowsFileChooser chooser = new HackWindowsFileChooser();
        chooser.centerx = cx;
        chooser.centery = cy;
        return chooser;
    }

    /**
     * An open or save dialog, answered by typing a name and pressing OK (Cancel for a null
     * name), after the checks every file dialog must pass; shownFilter, when not null, is the
     * filter the dialog must show.
     */
    static String[] fileDialog(final HackWindowsFileChooser chooser, final boolean save, final String[] filters,
            final int filterIndex, final String folder, final boolean multiple, final String typed,
            final String shownFilter) throws Exception {
        return (String[]) new DialogDriver() {
            Object show() {
                return save ? chooser.nativeBrowseForSaveFile(filters, filterIndex, folder, "Pick files", multiple)
                            : chooser.nativeBrowseForFile(filters, filterIndex, folder, "Pick files", multiple);
            }

            void steps(long dialog) {
                Case.eq(dialog, chooser.hwnd, "hwnd holds the dialog's handle as Java sees it");
                expectCentred(dialog, chooser.centerx, chooser.centery);
                if (shownFilter != null) {
                    Case.isTrue(AvianDriver.showsText(dialog, shownFilter), "the dialog shows " + shownFilter);
                }
                HackWindowsFileChooser.nativeActivateWindow(chooser.hwnd);  // from another thread
                Case.eq(dialog, AvianDriver.foregroundWindow(), "nativeActivateWindow(hwnd) raises the dialog");
                if (typed == null) {
                    AvianDriver.press(dialog, 2);
                } else {
                    AvianDriver.typeFileNameAndPressOk(dialog, typed);
                }
            }
        }.showWhileDriving();
    }

    static void addTo(List<Case> cases) {
        cases.add(new Case("chooser.activateWindowUsesTheLow32Bits", "nativeActivateWindow") {
            void run() {
                long first = AvianDriver.createWindow(10, 10);
                long second = AvianDriver.createWindow(50, 50);
                try {
                    isTrue(first != 0 && second != 0, "two windows of this process");
                    HackWindowsFileChooser.nativeActivateWindow(second);
                    eq(second, AvianDriver.foregroundWindow(), "the second window raised");
                    HackWindowsFileChooser.nativeActivateWindow(0);
                    HackWindowsFileChooser.nativeActivateWindow(1L << 32);
                    eq(second, AvianDriver.foregroundWindow(), "0 and 2^32 name no window");
                    HackWindowsFileChooser.nativeActivateWindow((0xdeadbeefL << 32) | (first & 0xffffffffL));
                    eq(first, AvianDriver.foregroundWindow(), "the high half is ignored");
                } finally {
                    AvianDriver.destroyWindow(first);
                    AvianDriver.destroyWindow(second);
                }
            }
        });

        cases.add(new Case("chooser.openDialog", "nativeBrowseForFile", "nativeActivateWindow") {
            void run() throws Exception {
                String[] one = {scratch("a.txt")};
                eq(one, fileDialog(fileChooser(640, 400), false, FILTERS, 2, scratch(""), false, "a.txt", "All files"),
                        "one file");
                eq(one, fileDialog(fileChooser(300, 200), false, FILTERS, 1, scratch(""), true, "a.txt", "Text files"),
                        "one file where several are allowed");
                // Two files of one folder, in Windows' order; a null filter array means no filter.
                eq(new String[] {scratch("a.txt"), scratch("b.txt")},
                        fileDialog(fileChooser(640, 400), false, null, 1, scratch(""), true,
                                "\"a.txt\" \"b.txt\"", null),
                        "two files");
            }
        });

        cases.add(new Case("chooser.saveDialog", "nativeBrowseForSaveFile", "nativeActivateWindow") {
            void run() throws Exception {
                String work = AvianSuite.workFolder();
                AvianSuite.writeFile(work + "\\saved.txt", new byte[0]);  // the dialog wants an existing file
                String[] chosen =
                        fileDialog(fileChooser(900, 600), true, FILTERS, 1, work, false, "saved.txt", "Text files");
                isTrue(chosen != null && chosen.length == 1 && chosen[0].equalsIgnoreCase(work + "\\saved.txt"),
                        "the saved file's path, as Windows spells the work folder: " + show(chosen));
                new File(work + "\\saved.txt").delete();
            }
        });

        cases.add(new Case("chooser.cancelGivesNull", "nativeBrowseForFile", "nativeBrowseForSaveFile",
                "nativeActivateWindow", "nativeBrowseForFolder") {
            void run() throws Exception {
                String work = AvianSuite.workFolder();
                eq(null, fileDialog(fileChooser(400, 300), false, null, 0, work, false, null, null), "open, cancelled");
                eq(null, fileDialog(fileChooser(900, 600), true, new String[0], 0, null, true, null, null),
                        "save, cancelled");
                // No fields set: no title, flags, start path or validator; a folder chosen and then Cancel.
                isTrue(AvianDriver.initializeCom(), "COM on this thread, as the folder browser needs");
                final HackWindowsDirectoryChooser chooser = new HackWindowsDirectoryChooser();
                final String good = scratch("good");
                eq(null, new DialogDriver() {
                    Object show() {
                        return chooser.nativeBrowseForFolder();
                    }

                    void steps(long dialog) {
                        eq(dialog, chooser.hwnd, "hwnd holds the folder browser's handle");
                        expectCentred(dialog, 0, 0);
                        isTrue(AvianDriver.selectFolder(dialog, good), "selecting a folder");
                        isTrue(AvianDriver.okEnabled(dialog), "without a validator OK is the dialog's own");
                        AvianDriver.press(dialog, 2);
                    }
                }.showWhileDriving(), "folder browser, cancelled");
            }
        });

        cases.add(new Case("chooser.folderBrowser", "nativeBrowseForFolder", "nativeSetStatus") {
            void run() throws Exception {
                isTrue(AvianDriver.initializeCom(), "COM on this thread, as the folder browser needs");
                final String start = scratch("start");
                final String blocked = scratch("blocked");
                final String good = scratch("good");
                final List<String> asked = new ArrayList<String>();
                final HackWindowsDirectoryChooser chooser = new HackWindowsDirectoryChooser();
                chooser.centerx = 100;  // nearer the left edge than half the dialog's width
                chooser.centery = 600;
                chooser.title = "Pick a folder";
                chooser.browseFlags = 4 | (1L << 40);  // the status line; bits above the low 32 are no flags
                chooser.startpath = start;
                chooser.validator = new HackWindowsDirectoryValidator() {
                    public boolean validateDirectory(String path) {
                        asked.add(path);
                        return path.indexOf("blocked") < 0;
                    }
                };
                chooser.nativeSetStatus("too early");  // hwnd is still 0: nothing to send it to
                Object chosen = new DialogDriver() {
                    Object show() {
                        return chooser.nativeBrowseForFolder();
                    }

                    void steps(long dialog) {
                        eq(dialog, chooser.hwnd, "hwnd holds the folder browser's handle as Java sees it");
                        expectCentred(dialog, 100, 600);
                        isTrue(AvianDriver.showsText(dialog, "Pick a folder"), "the title is shown");
                        if (!"start".equals(AvianDriver.treeSelection(dialog))) {
                            // Wine now and then leaves a path it was sent unselected; a user clicks it.
                            AvianDriver.selectFolder(dialog, start);
                        }
                        chooser.nativeSetStatus(null);
                        chooser.nativeSetStatus("Checking the folder");  // from this second thread
                        isTrue(AvianDriver.showsText(dialog, "Checking the folder"), "the status line shows the text");
                        isTrue(AvianDriver.selectFolder(dialog, blocked), "selecting the blocked folder");
                        isTrue(AvianDriver.selectFolder(dialog, good), "selecting the good folder");
                        isTrue(AvianDriver.okEnabled(dialog), "OK enabled for a folder the validator accepts");
                        AvianDriver.press(dialog, 1);
                    }
                }.showWhileDriving();
                eq(good, chosen, "the chosen folder's path");
                int n = asked.size();
                isTrue(n >= 3 && asked.get(n - 3).equals(start) && asked.get(n - 2).equals(blocked)
                        && asked.get(n - 1).equals(good), "the validator asked at each selection: " + asked);
                chooser.nativeSetStatus("too late");  // the dialog is gone
            }
        });

        cases.add(new Case("chooser.throwingValidator", "nativeBrowseForFolder") {
            void run() throws Exception {
                isTrue(AvianDriver.initializeCom(), "COM on this thread, as the folder browser needs");
                final String good = scratch("good");
                final int[] calls = {0};
                final HackWindowsDirectoryChooser chooser = new HackWindowsDirectoryChooser();
                chooser.startpath = scratch("start");
                chooser.validator = new HackWindowsDirectoryValidator() {
                    public boolean validateDirectory(String path) {
                        calls[0]++;
                        throw new IllegalStateException("no folders today");
                    }
                };
                String thrown = "nothing";
                try {
                    new DialogDriver() {
                        Object show() {
                            return chooser.nativeBrowseForFolder();
                        }

                        void steps(long dialog) {
                            isTrue(AvianDriver.selectFolder(dialog, good), "the dialog goes on after the throw");
                            AvianDriver.press(dialog, 1);
                        }
                    }.showWhileDriving();
                } catch (IllegalStateException e) {
                    thrown = e.getMessage();
                }
                eq("no folders today", thrown, "the validator's exception reaches the caller");
                eq(1, calls[0], "the validator is not asked again while its exception is pending");
            }
        });
    }
}
