#pragma once

// How far the Outbox has gone out since it last held nothing: a delivery run
// starts when mail enters an empty Outbox and ends when the Outbox is empty
// again. Told from the Outbox's count alone: a rise of the count is mail
// queued, a fall is mail gone out (delivered or given up).
class OutboxRun {
public:
    // Takes the number of items waiting now.
    void observe(int waiting);

    // Whether a run is under way, and its figures: sent of total.
    bool running() const { return m_total > 0 && m_waiting > 0; }
    int sent() const { return m_total - m_waiting; }
    int total() const { return m_total; }

private:
    int m_waiting = 0;
    int m_total = 0;
};
