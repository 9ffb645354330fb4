/**
 * What the Avian suite needs of Windows that Java can't reach: COM on the calling thread (a
 * GUI toolkit would initialise it; nothing does in Avian), and driving a real dialog from a
 * second thread as a person would, through testkit's dialog driver. Windows are passed as
 * the long values the library writes into a chooser's "hwnd" field, or as this class returns
 * them; threads by their Windows thread id. Loaded from tessel_avian_driver.dll.
 */
public final class AvianDriver {
    private AvianDriver() {}

    /** CoInitialize on the calling thread; true when COM is initialised there now. */
    public static native boolean initializeCom();

    /** The calling thread's Windows thread id. */
    public static native int currentThreadId();

    /** The visible dialog of that thread, waited for up to 15 s; 0 when none appeared. */
    public static native long waitForDialogOf(int threadId);

    /** Whether a dialog of that thread is still showing. */
    public static native boolean dialogShowing(int threadId);

    /** Clicks a button of the dialog (1 OK, 2 Cancel). */
    public static native void press(long dialog, int button);

    /** Types a name into an open or save dialog's file name box and presses OK. */
    public static native void typeFileNameAndPressOk(long dialog, String typed);

    /** Whether one of the dialog's controls shows exactly this text. */
    public static native boolean showsText(long dialog, String text);

    /** The text of the folder browser's selected item. */
    public static native String treeSelection(long dialog);

    /** Whether the dialog's OK button is enabled. */
    public static native boolean okEnabled(long dialog);

    /** Clicks through the folder browser's tree to a folder ("C:\\a\\b"); true when selected. */
    public static native boolean selectFolder(long dialog, String path);

    /** The window's screen rectangle: left, top, right, bottom. */
    public static native int[] windowRect(long window);

    /** The foreground window, as the library would hand it to Java. */
    public static native long foregroundWindow();

    /** A new visible top-level popup window of this process at (x, y), 200 by 100. */
    public static native long createWindow(int x, int y);

    /** Destroys a window made by createWindow (on its own thread). */
    public static native void destroyWindow(long window);
}
