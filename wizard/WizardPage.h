#pragma once

#include <QtGlobal>

// A page of the main window, by its place in the wizard. Finish is no page:
// it is the target of Finish, which runs the sendout and leaves the last page
// in front.
enum class WizardPage : qint16 {
    Welcome = 0,
    Source = 1,
    Describe = 2,
    Draft = 3,
    Trial = 4,
    Sendout = 5,
    Finish = 6,
};

inline constexpr int kPageCount = 6;

constexpr WizardPage pageAfter(WizardPage page) {
    return WizardPage(qint16(page) + 1);
}
constexpr WizardPage pageBefore(WizardPage page) {
    return WizardPage(qint16(page) - 1);
}
