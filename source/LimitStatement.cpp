#include "source/LimitStatement.h"

#include <QStringList>

QString LimitStatement(const QString& statement) {
    if (statement.contains(QLatin1String(" TOP "), Qt::CaseInsensitive))
        return statement;
    const QLatin1String keyword("SELECT ");
    const QLatin1String replacement("SELECT TOP 10 ");
    QString result;
    result.reserve(statement.size() + 16);
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = statement.indexOf(keyword, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        result += QStringView(statement).mid(from, at - from);
        result += replacement;
        from = at + keyword.size();
    }
    result += QStringView(statement).mid(from);
    return result;
}

bool UnderstandsTop(const QString& dbmsName) {
    static const QStringList products = {
        QStringLiteral("Microsoft SQL Server"), QStringLiteral("ACCESS"), QStringLiteral("Sybase"),
        QStringLiteral("Adaptive Server"), QStringLiteral("SQL Anywhere")};
    for (const QString& product : products)
        if (dbmsName.contains(product, Qt::CaseInsensitive))
            return true;
    return false;
}
