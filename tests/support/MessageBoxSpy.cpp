#include "MessageBoxSpy.h"

MessageBoxSpy::MessageBoxSpy() {
    m_previous = MessageBox::setHandler([this](const MessageBox::Request& request) {
        const Shown shown{request.text, request.icon, !request.parent.isNull(), request.details};
        m_shown.append(shown);
        if (m_hook)
            m_hook(shown);
        if (request.icon != MessageBox::Icon::Question)
            return MessageBox::Answer::Ok;
        const bool yes = !m_answers.isEmpty() && m_answers.takeFirst();
        return yes ? MessageBox::Answer::Yes : MessageBox::Answer::No;
    });
}

MessageBoxSpy::~MessageBoxSpy() {
    MessageBox::setHandler(std::move(m_previous));
}

QStringList MessageBoxSpy::texts() const {
    QStringList result;
    for (const Shown& s : m_shown)
        result.append(s.text);
    return result;
}
