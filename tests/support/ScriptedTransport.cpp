#include "ScriptedTransport.h"

ScriptedTransport::ScriptedTransport(std::shared_ptr<TransportScript> script)
    : m_script(std::move(script)) {
    m_script->countTransport();
}

DeliveryResult ScriptedTransport::deliver(const Envelope& envelope, const QByteArray& mime) {
    if (mime.isEmpty())
        return {DeliveryResult::Outcome::Permanent, QStringLiteral("The message was not built.")};
    return m_script->play(envelope, mime, m_cancelled);
}

void ScriptedTransport::close() {
    m_script->countClose();
}

void ScriptedTransport::cancel() {
    m_cancelled = true;
    m_script->wakeHeld();
}
