#include "describe/isValidEMail.h"

bool isValidEMail(const QString& strEMail) {
    // Positions from 1, 0 when absent.
    const qsizetype a = strEMail.indexOf(QLatin1Char('@')) + 1;
    const qsizetype b = strEMail.lastIndexOf(QLatin1Char('@')) + 1;
    const qsizetype d = strEMail.lastIndexOf(QLatin1Char('.')) + 1;
    const qsizetype n = strEMail.size();
    return a == b && a > 1 && !strEMail.contains(QLatin1Char(' ')) && a + 1 < n && d > a;
}
