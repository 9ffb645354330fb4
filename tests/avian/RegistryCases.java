import com.velmor.coreutil.exception.CoreUtilException;
import com.velmor.coreutil.io.WinRegistry;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Enumeration;
import java.util.Hashtable;
import java.util.List;

/**
 * WinRegistry in the real registry, below HKEY_CURRENT_USER\Software\TesselAvianSuite, which
 * the suite removes at the end. Each case works in a sub-key of its own, emptied first.
 */
final class RegistryCases {
    private RegistryCases() {}

    static final int HKCU = WinRegistry.HKEY_CURRENT_USER;
    static final int NO_SUCH_ROOT = 0x12345678;
    static final String ROOT = "Software\\TesselAvianSuite";
    static final String OPEN = "Unable to open registry key";
    static final String NULL_REGISTRY_KEY = "Cannot work with null registry key";
    static final String NULL_OBJECT = "Cannot set registry value to null object";
    static final String NULL_KEY = "Cannot work with null key";
    static final String NO_TYPE = "Unable to determine type for registry value";
    static final String SET_FAILED = "Unable to set registry value.  Error in RegSetValueEx() call.";
    static final String QUERY_FAILED = "RegQueryValueEx() call failed";
    static final String NOT_EMPTY = "Unable to remove non-empty key";

    /** The case's own key, gone with everything below it. */
    static String fresh(String name) {
        String key = ROOT + "\\" + name;
        deleteKey(key, true);
        return key;
    }

    static void cleanUp() {
        try {
            deleteKey(ROOT, true);
        } catch (Throwable t) {
            // the library never loaded: nothing was written
        }
    }

    /** What the delete raised; "" when it raised nothing. */
    static String deleteKey(String key, boolean recursive) {
        try {
            WinRegistry.nativeDeleteRegistryKey(HKCU, key, recursive);
            return "";
        } catch (CoreUtilException e) {
            return e.getMessage();
        }
    }

    static String setValues(String key, Hashtable<Object, Object> table) {
        try {
            WinRegistry.nativeSetRegistryValues(HKCU, key, table);
            return "";
        } catch (CoreUtilException e) {
            return e.getMessage();
        }
    }

    static boolean exists(String key) {
        try {
            WinRegistry.nativeGetRegistryValues(HKCU, key);
            return true;
        } catch (CoreUtilException e) {
            Case.eq(OPEN, e.getMessage(), "reading a missing key");
            return false;
        }
    }

    static Object get(String key, String name) throws CoreUtilException {
        return WinRegistry.nativeGetRegistryValue(HKCU, key, name);
    }

    /** All values of the key, as contents() shows them. */
    static String all(String key) throws CoreUtilException {
        return contents(WinRegistry.nativeGetRegistryValues(HKCU, key));
    }

    static void set(String key, String name, Object value) throws CoreUtilException {
        WinRegistry.nativeSetRegistryValue(HKCU, key, name, value);
    }

    /** A table's entries sorted by name as one text, "name"=value; ... (texts quoted: "7" is not 7). */
    static String contents(Hashtable<Object, Object> table) {
        if (table == null) {
            return "null";
        }
        List<String> entries = new ArrayList<String>();
        for (Enumeration<Object> keys = table.keys(); keys.hasMoreElements();) {
            Object name = keys.nextElement();
            entries.add(Case.show(name) + "=" + Case.show(table.get(name)));
        }
        Collections.sort(entries);
        StringBuilder out = new StringBuilder();
        for (String entry : entries) {
            out.append(entry).append("; ");
        }
        return out.toString();
    }

    /**
     * The entries a bulk write stores from this table: those the table's own enumeration hands
     * out before the first that cannot be stored (a name that is no String, a value that is
     * neither String, Integer nor byte[]).
     */
    static Hashtable<Object, Object> storedOf(Hashtable<Object, Object> table) {
        Hashtable<Object, Object> out = new Hashtable<Object, Object>();
        for (Enumeration<Object> keys = table.keys(); keys.hasMoreElements();) {
            Object name = keys.nextElement();
            Object value = table.get(name);
            if (!(name instanceof String)
                    || !(value instanceof String || value instanceof Integer || value instanceof byte[])) {
                break;
            }
            out.put(name, value);
        }
        return out;
    }

    /** The calls that must fail, each with its description and message. */
    static final String[][] FAILURES = {
        {"reading a missing value", QUERY_FAILED},
        {"reading a value of a missing key", OPEN},
        {"reading a missing key", OPEN},
        {"reading below a root that is no key", OPEN},
        {"reading a value of a null key", NULL_REGISTRY_KEY},
        {"reading a null key", NULL_REGISTRY_KEY},
        {"writing null", NULL_OBJECT},
        {"writing null to a null key: the value is tested first", NULL_OBJECT},
        {"writing to a null key", NULL_KEY},
        {"writing a null table", NULL_OBJECT},
        {"writing a table to a null key", NULL_KEY},
        {"writing an Object", NO_TYPE},
        {"writing a Long", NO_TYPE},
        {"writing below a root that is no key", "Unable to create/open registry key"},
        {"writing a table below a root that is no key", "Unable to create/open registry key"},
        {"writing under a name Windows refuses", SET_FAILED},
        {"writing a table with a name Windows refuses", SET_FAILED},
        {"deleting a missing value", "Unable to delete registry value"},
        {"deleting a value of a missing key", OPEN},
        {"deleting a value of a null key", NULL_REGISTRY_KEY},
        {"deleting the empty key path", "Invalid registry key"},
        {"deleting a null key", NULL_REGISTRY_KEY},
        {"deleting a missing key", NOT_EMPTY},
        {"deleting a missing key recursively", "Unable to delete one or more recursive keys"},
    };

    static void failing(int call, String key) throws CoreUtilException {
        String missing = key + "\\missing";
        String hugeName = Case.repeat('n', 20000);  // Windows refuses names beyond 16383 characters
        Hashtable<Object, Object> hugeTable = new Hashtable<Object, Object>();
        hugeTable.put(hugeName, 1);
        switch (call) {
            case 0: WinRegistry.nativeGetRegistryValue(HKCU, key, "missing"); break;
            case 1: WinRegistry.nativeGetRegistryValue(HKCU, missing, "x"); break;
            case 2: WinRegistry.nativeGetRegistryValues(HKCU, missing); break;
            case 3: WinRegistry.nativeGetRegistryValues(NO_SUCH_ROOT, key); break;
            case 4: WinRegistry.nativeGetRegistryValue(HKCU, null, "x"); break;
            case 5: WinRegistry.nativeGetRegistryValues(HKCU, null); break;
            case 6: WinRegistry.nativeSetRegistryValue(HKCU, key, "v", null); break;
            case 7: WinRegistry.nativeSetRegistryValue(HKCU, null, "v", null); break;
            case 8: WinRegistry.nativeSetRegistryValue(HKCU, null, "v", 1); break;
            case 9: WinRegistry.nativeSetRegistryValues(HKCU, key + "\\nullTable", null); break;
            case 10: WinRegistry.nativeSetRegistryValues(HKCU, null, new Hashtable<Object, Object>()); break;
            case 11: WinRegistry.nativeSetRegistryValue(HKCU, key + "\\new", "v", new Object()); break;
            case 12: WinRegistry.nativeSetRegistryValue(HKCU, key + "\\new", "v", Long.valueOf(1)); break;
            case 13: WinRegistry.nativeSetRegistryValue(NO_SUCH_ROOT, key, "v", 1); break;
            case 14: WinRegistry.nativeSetRegistryValues(NO_SUCH_ROOT, key, new Hashtable<Object, Object>());
                break;
            case 15: WinRegistry.nativeSetRegistryValue(HKCU, key, hugeName, 1); break;
            case 16: WinRegistry.nativeSetRegistryValues(HKCU, key, hugeTable); break;
            case 17: WinRegistry.nativeDeleteRegistryValue(HKCU, key, "v"); break;
            case 18: WinRegistry.nativeDeleteRegistryValue(HKCU, missing, "v"); break;
            case 19: WinRegistry.nativeDeleteRegistryValue(HKCU, null, "v"); break;
            case 20: WinRegistry.nativeDeleteRegistryKey(HKCU, "", false); break;
            case 21: WinRegistry.nativeDeleteRegistryKey(HKCU, null, true); break;
            case 22: WinRegistry.nativeDeleteRegistryKey(HKCU, missing, false); break;
            default: WinRegistry.nativeDeleteRegistryKey(HKCU, missing, true); break;
        }
    }

    static void addTo(List<Case> cases) {
        cases.add(new Case("registry.eachKindRoundTrips", "nativeSetRegistryValue", "nativeGetRegistryValue") {
            void run() throws Exception {
                String key = fresh("kinds");
                Object[] values = {"hello", "", "caf\u00e9", -2, -1, 0x7fffffff, new byte[] {0, 1, -2, -1},
                    new byte[0]};
                for (int i = 0; i < values.length; ++i) {
                    set(key, "v" + i, values[i]);
                    eq(show(values[i]), show(get(key, "v" + i)), "value " + i + " read back");
                }
            }
        });

        cases.add(new Case("registry.defaultValue", "nativeSetRegistryValue", "nativeGetRegistryValue",
                "nativeGetRegistryValues", "nativeDeleteRegistryValue") {
            void run() throws Exception {
                String key = fresh("default");
                set(key, null, "default text");
                eq("default text", get(key, null), "a null name reads the default value");
                eq("default text", get(key, ""), "so does the empty name");
                eq("\"\"=\"default text\"; ", all(key), "the default value in the table");
                WinRegistry.nativeDeleteRegistryValue(HKCU, key, null);
                eq("", all(key), "a null name deletes the default value");
            }
        });

        cases.add(new Case("registry.bulkReadAndWrite", "nativeSetRegistryValues", "nativeGetRegistryValues",
                "nativeSetRegistryValue", "nativeGetRegistryValue") {
            void run() throws Exception {
                String key = fresh("bulk");
                Hashtable<Object, Object> table = new Hashtable<Object, Object>();
                table.put("", "d");
                table.put("s", "text");
                table.put("i", -7);
                table.put("b", new byte[] {9, 8, 7});
                eq("", setValues(key, table), "nativeSetRegistryValues");
                set(key + "\\child", "v", 1);  // a sub-key is no value
                eq(contents(table), all(key), "the table read back");
                String fits = "l" + repeat('x', 254);
                set(key, fits, "f");
                table.put(fits, "f");
                eq(contents(table), all(key), "with a 255-character name");

                eq("", setValues(key + "\\x\\y", new Hashtable<Object, Object>()), "an empty table");
                eq("", all(key + "\\x\\y"), "an empty table makes both new levels and nothing in them");
                // A name longer than the bulk read's buffer ends its enumeration, with no raise.
                String tooLong = "m" + repeat('x', 255);
                set(key + "\\long", tooLong, 1);
                eq(show(1), show(get(key + "\\long", tooLong)), "a value with a 256-character name");
                eq("", all(key + "\\long"), "the bulk read stops before it");
            }
        });

        cases.add(new Case("registry.bulkWriteStopsAtABadEntry", "nativeSetRegistryValues",
                "nativeGetRegistryValues") {
            void run() throws Exception {
                String key = fresh("partial");
                Hashtable<Object, Object> table = new Hashtable<Object, Object>();
                for (String name : new String[] {"first", "second", "third", "fourth", "fifth"}) {
                    table.put(name, name.length());
                }
                table.put(2, 2);
                eq("Non-String key in hashtable.", setValues(key, table), "a table with an Integer name");
                eq(contents(storedOf(table)), all(key), "the entries before it are written, none after");

                key = fresh("partial2");
                table.remove(2);
                table.put("plain", new Object());
                eq(NO_TYPE, setValues(key, table), "a table with an Object value");
                eq(contents(storedOf(table)), all(key), "the entries before it are written, none after");
            }
        });

        cases.add(new Case("registry.failuresRaiseTheirMessages", "nativeGetRegistryValue",
                "nativeGetRegistryValues", "nativeSetRegistryValue", "nativeSetRegistryValues",
                "nativeDeleteRegistryValue", "nativeDeleteRegistryKey") {
            void run() throws Exception {
                String key = fresh("failures");
                eq("", setValues(key, new Hashtable<Object, Object>()), "making the key");
                for (int call = 0; call < FAILURES.length; ++call) {
                    String raised = "nothing";
                    try {
                        failing(call, key);
                    } catch (CoreUtilException e) {
                        raised = e.getMessage();
                    }
                    eq(FAILURES[call][1], raised, FAILURES[call][0]);
                }
                eq("", all(key), "nothing was written");
                isTrue(exists(key + "\\new"), "the key of the unstorable value was made");
                isTrue(!exists(key + "\\nullTable") && !exists(key + "\\missing"), "no other key was made");
            }
        });

        cases.add(new Case("registry.deletes", "nativeSetRegistryValue", "nativeDeleteRegistryValue",
                "nativeDeleteRegistryKey", "nativeGetRegistryValue", "nativeGetRegistryValues",
                "nativeSetRegistryValues") {
            void run() throws Exception {
                String key = fresh("deletes");
                set(key, "v", "x");
                WinRegistry.nativeDeleteRegistryValue(HKCU, key, "v");
                eq("", all(key), "the deleted value is gone");

                eq("", setValues(key + "\\empty", new Hashtable<Object, Object>()), "an empty key");
                eq("", deleteKey(key + "\\empty", false), "deleting an empty key");
                isTrue(!exists(key + "\\empty"), "the empty key is gone");

                set(key + "\\valued", "v", 1);
                eq(NOT_EMPTY, deleteKey(key + "\\valued", false), "a key with a value, not recursively");
                eq(show(1), show(get(key + "\\valued", "v")), "a refused key keeps its values");
                eq("", deleteKey(key + "\\valued", true), "a key with a value, recursively");
                isTrue(!exists(key + "\\valued"), "the key with a value is gone");

                // tree\k0\k1\k2, a value at each level, and a sibling of k1.
                String tree = key + "\\tree";
                String[] levels = {tree, tree + "\\k0", tree + "\\k0\\k1", tree + "\\k0\\k1\\k2",
                    tree + "\\k0\\sibling"};
                for (int i = 0; i < levels.length; ++i) {
                    set(levels[i], "v", i);
                }
                eq(NOT_EMPTY, deleteKey(tree, false), "a tree, not recursively");
                isTrue(exists(levels[3]), "a refused tree stays whole");
                eq("", deleteKey(levels[2], true), "the middle of the tree, recursively");
                isTrue(!exists(levels[2]), "the named key goes with what is below it");
                eq("\"v\"=java.lang.Integer 1; ", all(levels[1]), "the level above keeps its value");
                isTrue(exists(levels[4]), "and its other sub-key");
                eq("", deleteKey(tree, true), "the whole tree");
                isTrue(!exists(tree) && exists(key), "the tree is gone, the key above it stays");
            }
        });
    }
}
