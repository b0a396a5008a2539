#pragma once

#include <QString>

#include <optional>

// How long the rest of a run should take, told from how much of its source
// has been read and the time that took: the pace so far, kept up to the end.
class ProgressEstimate {
public:
    // The run starts at startSeconds with startFraction of the source already
    // read (a header row, say), which the pace does not count.
    ProgressEstimate(double startSeconds, double startFraction);

    // The seconds left at nowSeconds with fraction of the source read; none
    // while nothing has been read since the start or no time has passed.
    std::optional<double> secondsLeft(double fraction, double nowSeconds) const;

    // The time left as the busy window tells it: "Less than a minute left",
    // "About 5 minutes left", "About 2 hours 10 minutes left"; minutes are
    // rounded up.
    static QString TimeLeftText(double seconds);

private:
    double m_startSeconds;
    double m_startFraction;
};
