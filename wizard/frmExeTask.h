#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// The busy window: one line or a few lines telling what a long step is doing,
// and the place where ESC asks a running sendout to stop. There is one
// instance; referring to it when it is not loaded loads a fresh one.
class frmExeTask : public QWidget {
    Q_OBJECT

public:
    // The window, loaded (hidden, with a fresh flag) if it was not.
    static frmExeTask& get();
    static bool isLoaded();
    // Closes the window and gives the focus back to its owner.
    static void unload();
    // The window every busy window is shown over (the main window).
    static void setOwner(QWidget* owner);

    void setCaption(const QString& text);
    QString caption() const;
    // Shows the window modeless over its owner; the caller goes on running.
    void showModeless();
    // Shows how far a step is, from 0 to 1, and the time left (a text, empty
    // while it is not known) below the text; hidden until first set.
    void setProgress(double fraction, const QString& timeLeft);
    // A line below everything else on how to stop the step; empty hides it.
    void setHint(const QString& text);

    // Set by ESC; cleared only on load and by the sendout once it has asked.
    bool blnEscPressed = false;

signals:
    // ESC was pressed, right after the flag was set.
    void escapePressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    explicit frmExeTask(QWidget* owner);
    void Form_Load();
    void setFrameLook();

    QLabel* lblCaption;
    QProgressBar* prgProgress;
    QLabel* lblTimeLeft;
    QLabel* lblHint;
};

// Shows the busy window for one step and unloads it on every way out.
class BusyScope {
public:
    explicit BusyScope(const QString& firstText);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

    void setCaption(const QString& text);
    // Repaints the text and lets pending window events run, so the text shows
    // before a call that blocks for long.
    void refresh();
};
