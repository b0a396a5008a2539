#pragma once

#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

// The one way the program shows a message box. Every box is titled with the
// program's name; failures are critical with OK, confirmations a question
// with Yes and No, the success message information with OK.
class MessageBox {
public:
    enum class Icon { Critical, Question, Information };
    enum class Answer { Ok, Yes, No, Cancel };

    struct Request {
        QPointer<QWidget> parent;
        QString text;
        Icon icon;
        bool withCancel = false; // a question that also offers Cancel
        QString details; // shown on request below the text; empty for none
    };

    // Replaces how boxes are shown (tests read and answer them here) and gives
    // back the handler it replaced; an empty handler restores the real boxes.
    using Handler = std::function<Answer(const Request&)>;
    static Handler setHandler(Handler handler);

    static void critical(QWidget* parent, const QString& text, const QString& details = {});
    static void information(QWidget* parent, const QString& text);
    // True when the user answered Yes.
    static bool question(QWidget* parent, const QString& text);
    // A question with Yes, No and Cancel; closing the box answers Cancel.
    static Answer questionWithCancel(QWidget* parent, const QString& text);

    static const QString& title();

private:
    static Answer show(const Request& request);
};
