/**
 * Shows a modal dialog on the calling thread while a second Java thread plays the user: it
 * waits for the dialog, runs the steps on it and then, whatever the steps did, cancels any
 * dialog of the calling thread still open, so a failed check never leaves the suite hanging.
 */
abstract class DialogDriver implements Runnable {
    private int dialogThread;
    private volatile boolean returned;
    private volatile Throwable failure;

    /** The modal call, on the calling thread; its result. */
    abstract Object show() throws Exception;

    /** What the user does with the dialog once it is shown, on the driver thread. */
    abstract void steps(long dialog) throws Exception;

    /** show()'s result; a failed step fails the case even when show() returned. */
    final Object showWhileDriving() throws Exception {
        dialogThread = AvianDriver.currentThreadId();
        Thread driver = new Thread(this);
        driver.start();
        try {
            return show();
        } finally {
            returned = true;
            driver.join();
            if (failure instanceof Case.Failure) {
                throw (Case.Failure) failure;
            } else if (failure != null) {
                throw new Case.Failure("on the driver thread: " + Case.thrown(failure));
            }
        }
    }

    public final void run() {
        try {
            long dialog = AvianDriver.waitForDialogOf(dialogThread);
            Case.isTrue(dialog != 0, "no dialog appeared");
            steps(dialog);
        } catch (Throwable t) {
            failure = t;
        }
        while (!returned) {
            try {
                Thread.sleep(200);
            } catch (InterruptedException e) {
                return;
            }
            if (!returned && AvianDriver.dialogShowing(dialogThread)) {
                long leftOver = AvianDriver.waitForDialogOf(dialogThread);
                if (leftOver != 0) {
                    AvianDriver.press(leftOver, 2);
                }
            }
        }
    }
}
