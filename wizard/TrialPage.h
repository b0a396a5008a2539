#pragma once

#include "mail/TrialSendout.h"

#include <QWidget>

class QPushButton;

// Page 4: a sample merged mail for a random preview row.
class TrialPage : public QWidget {
    Q_OBJECT
public:
    explicit TrialPage(QWidget* parent = nullptr);

    // Show item: merges a random preview row into a copy of the selected
    // draft and shows it.
    void btnTSShow_Click();
    // Where the rows are drawn from; the system's generator unless a test
    // hands in a seeded one.
    void setUniformDraw(TrialSendout::UniformDraw draw) { m_draw = std::move(draw); }

    QPushButton* btnTSShow;

private:
    TrialSendout::UniformDraw m_draw = TrialSendout::SystemDraw;
};
