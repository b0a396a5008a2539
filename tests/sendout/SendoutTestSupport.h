#pragma once

#include "mailbox/MailboxMeasures.h"
#include "sendout/Clock.h"
#include "sendout/SendoutUi.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

// A clock the test sets.
class FakeClock : public Clock {
public:
    double seconds() const override { return now; }
    double now = 1000.0;
};

// Measures that give the next value of a list on each call, then the last
// one again.
class SequenceMeasures : public MailboxMeasures {
public:
    SequenceMeasures(std::vector<double> sizes, std::vector<double> freeSpaces)
        : m_sizes(std::move(sizes)), m_free(std::move(freeSpaces)) {}
    double GetMailboxSize() const override { return next(m_sizes, m_sizeCalls); }
    double GetMailboxFreeSpace() const override { return next(m_free, m_freeCalls); }
    mutable int m_sizeCalls = 0;
    mutable int m_freeCalls = 0;

private:
    static double next(const std::vector<double>& values, int& calls) {
        const size_t at = std::min(size_t(calls++), values.size() - 1);
        return values[at];
    }
    std::vector<double> m_sizes;
    std::vector<double> m_free;
};

// Records what the run shows and answers the stop question from a queue.
class RecordingUi : public SendoutUi {
public:
    void setCaption(const QString& text) override { captions << text; }
    void processEvents() override {
        ++yields;
        if (onYield)
            onYield(yields);
    }
    bool escPressed() const override { return esc; }
    void clearEsc() override { esc = false; }
    bool askStop() override {
        ++questions;
        return !stopAnswers.isEmpty() && stopAnswers.takeFirst();
    }
    ContinueAnswer askContinue() override {
        ++continueQuestions;
        return continueAnswer;
    }
    void critical(const QString& text) override { messages << text; }
    void information(const QString& text) override { messages << text; }
    void completed() override { ++completions; }
    void setProgress(double fraction, const QString& timeLeft) override {
        progress.append({fraction, timeLeft});
    }

    int continueQuestions = 0;
    ContinueAnswer continueAnswer = ContinueAnswer::StartAgain;

    QStringList captions;
    QStringList messages;
    int yields = 0;
    int questions = 0;
    int completions = 0;
    bool esc = false;
    QList<bool> stopAnswers;
    QList<std::pair<double, QString>> progress;
    std::function<void(int)> onYield; // called with the number of the yield
};
