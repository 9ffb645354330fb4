import com.velmor.coreutil.corenative.CoreNativeNT;
import java.awt.Point;
import java.io.File;
import java.util.List;

/** CoreNativeNT: the cursor, environment variables and shell special folders. */
final class DesktopCases {
    private DesktopCases() {}

    /** Applications pass subclasses too; the library reads the fields Point declares. */
    static final class ShiftedPoint extends Point {
        ShiftedPoint(int x, int y) {
            super(x, y);
        }
    }

    static String at(Point p) {
        return p == null ? "null" : p.getClass().getName() + " " + p.x + "," + p.y;
    }

    static void addTo(List<Case> cases) {
        cases.add(new Case("desktop.cursorRoundTrip", "setCursorPos", "getCursorPos") {
            void run() {
                eq(true, CoreNativeNT.setCursorPos(new Point(123, 456)), "setCursorPos(123, 456)");
                eq("java.awt.Point 123,456", at(CoreNativeNT.getCursorPos()), "getCursorPos after the move");
                eq(true, CoreNativeNT.setCursorPos(new ShiftedPoint(40, 70)), "setCursorPos of a Point subclass");
                eq("java.awt.Point 40,70", at(CoreNativeNT.getCursorPos()), "getCursorPos after the subclass's move");
                eq(false, CoreNativeNT.setCursorPos(null), "setCursorPos(null)");
                eq("java.awt.Point 40,70", at(CoreNativeNT.getCursorPos()), "a null point leaves the cursor");
            }
        });

        // The runner defines TESSEL_AVIAN_ENV=avian-value.
        cases.add(new Case("desktop.environmentVariables", "getEnvVariable") {
            void run() {
                eq("avian-value", CoreNativeNT.getEnvVariable("TESSEL_AVIAN_ENV"), "a defined variable");
                eq(null, CoreNativeNT.getEnvVariable("TESSEL_AVIAN_UNDEFINED_VARIABLE"), "an undefined variable");
                eq(null, CoreNativeNT.getEnvVariable(null), "a null name");
            }
        });

        cases.add(new Case("desktop.specialFolders", "getSpecialFolderLocation") {
            void run() {
                for (int id : new int[] {5, 26}) {  // documents, roaming application data
                    String path = CoreNativeNT.getSpecialFolderLocation(id);
                    isTrue(path != null && path.length() > 3 && path.substring(1, 3).equals(":\\"),
                            "folder " + id + " gives a drive path: " + show(path));
                    isTrue(new File(path).isDirectory(), "folder " + id + " exists: " + show(path));
                }
                // Control Panel, the computer's folder, Recycle Bin: no file-system path; then unknown ids.
                for (int id : new int[] {3, 17, 10, 0x7ff0, -1}) {
                    eq(null, CoreNativeNT.getSpecialFolderLocation(id), "folder id " + id);
                }
            }
        });
    }
}
