import java.util.Arrays;

/**
 * One named case of the suite and the natives it calls. run() stops at the first failed check;
 * the checks and the small value helpers the families share are here too.
 */
abstract class Case {
    final String name;
    final String[] natives;

    Case(String name, String... natives) {
        this.name = name;
        this.natives = natives;
    }

    abstract void run() throws Exception;

    /** null when the case passed, else why it failed, on one line. */
    final String outcome() {
        try {
            run();
            return null;
        } catch (Failure f) {
            return oneLine(f.getMessage());
        } catch (Throwable t) {
            return oneLine(thrown(t));
        }
    }

    /** A failed check. */
    static final class Failure extends RuntimeException {
        private static final long serialVersionUID = 1L;

        Failure(String why) {
            super(why);
        }
    }

    static void fail(String why) {
        throw new Failure(why);
    }

    static void isTrue(boolean ok, String what) {
        if (!ok) {
            fail(what);
        }
    }

    static void eq(long expected, long actual, String what) {
        if (expected != actual) {
            fail(what + ": expected " + expected + " but was " + actual);
        }
    }

    static void eq(Object expected, Object actual, String what) {
        boolean same;
        if (expected instanceof byte[] && actual instanceof byte[]) {
            same = Arrays.equals((byte[]) expected, (byte[]) actual);
        } else if (expected instanceof Object[] && actual instanceof Object[]) {
            same = Arrays.equals((Object[]) expected, (Object[]) actual);
        } else {
            same = expected == null ? actual == null : expected.equals(actual);
        }
        if (!same) {
            fail(what + ": expected " + show(expected) + " but was " + show(actual));
        }
    }

    /** A value as a failure message shows it: texts quoted, arrays element by element. */
    static String show(Object value) {
        if (value == null) {
            return "null";
        }
        if (value instanceof String) {
            String s = (String) value;
            return "\"" + (s.length() > 80 ? s.substring(0, 80) + "..." : s) + "\"";
        }
        StringBuilder out = new StringBuilder();
        if (value instanceof byte[]) {
            byte[] bytes = (byte[]) value;
            out.append("byte[").append(bytes.length).append("]{");
            for (int i = 0; i < bytes.length && i < 24; ++i) {
                out.append(Integer.toHexString((bytes[i] & 0xff) | 0x100).substring(1));
            }
            return out.append(bytes.length > 24 ? "...}" : "}").toString();
        }
        if (value instanceof Object[]) {
            out.append("[");
            for (Object element : (Object[]) value) {
                out.append(out.length() > 1 ? ", " : "").append(show(element));
            }
            return out.append("]").toString();
        }
        return value.getClass().getName() + " " + value;
    }

    static String thrown(Throwable t) {
        StackTraceElement[] trace = t.getStackTrace();
        return t + (trace != null && trace.length > 0 ? " at " + trace[0] : "");
    }

    static String oneLine(String text) {
        return String.valueOf(text).replace("\r", "\\r").replace("\n", "\\n");
    }

    static String repeat(char c, int count) {
        StringBuilder out = new StringBuilder(count);
        for (int i = 0; i < count; ++i) {
            out.append(c);
        }
        return out.toString();
    }

    /** The bytes of an ASCII text. */
    static byte[] ascii(String text) {
        byte[] out = new byte[text.length()];
        for (int i = 0; i < out.length; ++i) {
            out[i] = (byte) text.charAt(i);
        }
        return out;
    }

    static byte[] slice(byte[] bytes, int from, int to) {
        byte[] out = new byte[to - from];
        System.arraycopy(bytes, from, out, 0, out.length);
        return out;
    }
}
