#pragma once

#include <QtGlobal>

// Index of a page of the main window; 6 is no page but the target of Finish.
using WizardPage = qint16;

inline constexpr WizardPage kPageCount = 6;
inline constexpr WizardPage kFinishTarget = 6;
