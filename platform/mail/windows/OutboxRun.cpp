#include "platform/mail/windows/OutboxRun.h"

void OutboxRun::observe(int waiting) {
    if (waiting <= 0) {
        m_waiting = 0;
        m_total = 0;
        return;
    }
    if (waiting > m_waiting)
        m_total += waiting - m_waiting;
    m_waiting = waiting;
}
