package java.awt;

/**
 * Avian's class library has no AWT; the library needs only this much of Point: the (int, int)
 * constructor and the int fields x and y.
 */
public class Point {
    public int x;
    public int y;

    public Point() {}

    public Point(int x, int y) {
        this.x = x;
        this.y = y;
    }
}
