#include "source/ReceiverSourceSettings.h"

#include <QFileInfo>

ReceiverSourceSettings ReceiverSourceSettings::textFile(QString fileName, QString rowSeparator,
                                                        QString columnSeparator,
                                                        bool firstRowHoldsNames) {
    ReceiverSourceSettings settings;
    settings.kind = Kind::TextFile;
    settings.fileName = std::move(fileName);
    settings.rowSeparator = std::move(rowSeparator);
    settings.columnSeparator = std::move(columnSeparator);
    settings.firstRowHoldsNames = firstRowHoldsNames;
    return settings;
}

ReceiverSourceSettings ReceiverSourceSettings::dataSource(QString connectionString,
                                                          QString statement) {
    ReceiverSourceSettings settings;
    settings.kind = Kind::DataSource;
    settings.connectionString = std::move(connectionString);
    settings.statement = std::move(statement);
    return settings;
}

bool ReceiverSourceSettings::fieldsFilled() const {
    if (kind == Kind::DataSource)
        return !connectionString.isEmpty() && !statement.isEmpty();
    return !fileName.isEmpty() && !rowSeparator.isEmpty() && !columnSeparator.isEmpty();
}

QString ReceiverSourceSettings::folder() const {
    if (kind != Kind::TextFile || fileName.isEmpty())
        return QString();
    return QFileInfo(fileName).absolutePath();
}
