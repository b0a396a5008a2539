#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

// The start-up window: checks once, in a fixed order, that the components the
// program needs are there, finds the mailbox, then hands over to the wizard.
class frmSysCheck : public QWidget {
    Q_OBJECT

public:
    struct Steps {
        // Finds the mailbox and sets gMailboxPath; false when it could not.
        std::function<bool(QWidget* dialogParent)> locateMailbox;
        // Loads and shows the main window; false when its load ended the program.
        std::function<bool()> handOver;
        // Ends the program with the exit code; QCoreApplication::exit when empty.
        std::function<void(int exitCode)> endProgram;
    };

    explicit frmSysCheck(Steps steps, QWidget* parent = nullptr);

    // The whole scan, run by the timer's first event.
    void tmrRunTest_Timer();

    QTimer* tmrRunTest;
    QLabel* lblScanArrow;
    QLabel* lblScan[5];

private:
    void moveArrowTo(int index);
    // False with the reason, when the mail component gave one.
    bool checkOutlook(QString& reason);
    // A start-up failure: the message, with the reason as its details, in a
    // box and on standard error.
    void fail(const QString& message, const QString& reason = {});
    void end(int exitCode);

    Steps m_steps;
};
