#include "platform/dialogs/MessageBox.h"

#include <QMessageBox>

namespace {

MessageBox::Handler& handler() {
    static MessageBox::Handler instance;
    return instance;
}

MessageBox::Answer showQt(const MessageBox::Request& request) {
    QMessageBox box(request.parent);
    box.setWindowTitle(MessageBox::title());
    box.setText(request.text);
    if (!request.details.isEmpty())
        box.setDetailedText(request.details);
    switch (request.icon) {
    case MessageBox::Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageBox::Icon::Information:
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MessageBox::Icon::Question:
        box.setIcon(QMessageBox::Question);
        if (request.withCancel) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            box.setEscapeButton(QMessageBox::Cancel);
        } else {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setEscapeButton(QMessageBox::No);
        }
        box.setDefaultButton(QMessageBox::Yes);
        break;
    }
    if (request.parent)
        box.setWindowModality(Qt::WindowModal);
    const int result = box.exec();
    if (request.icon != MessageBox::Icon::Question)
        return MessageBox::Answer::Ok;
    if (result == QMessageBox::Yes)
        return MessageBox::Answer::Yes;
    return result == QMessageBox::No ? MessageBox::Answer::No : MessageBox::Answer::Cancel;
}

} // namespace

MessageBox::Handler MessageBox::setHandler(Handler newHandler) {
    Handler previous = std::move(handler());
    handler() = std::move(newHandler);
    return previous;
}

const QString& MessageBox::title() {
    static const QString name = QStringLiteral("Letterloom");
    return name;
}

MessageBox::Answer MessageBox::show(const Request& request) {
    if (handler())
        return handler()(request);
    return showQt(request);
}

void MessageBox::critical(QWidget* parent, const QString& text, const QString& details) {
    show({parent, text, Icon::Critical, false, details});
}

void MessageBox::information(QWidget* parent, const QString& text) {
    show({parent, text, Icon::Information, false, {}});
}

bool MessageBox::question(QWidget* parent, const QString& text) {
    return show({parent, text, Icon::Question, false, {}}) == Answer::Yes;
}

MessageBox::Answer MessageBox::questionWithCancel(QWidget* parent, const QString& text) {
    const Request request{parent, text, Icon::Question, true, {}};
    return show(request);
}
