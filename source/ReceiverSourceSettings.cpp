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

ReceiverSourceSettings ReceiverSourceSettings::spreadsheet(QString fileName, QString sheetName,
                                                           bool firstRowHoldsNames) {
    ReceiverSourceSettings settings;
    settings.kind = Kind::Spreadsheet;
    settings.fileName = std::move(fileName);
    settings.sheetName = std::move(sheetName);
    settings.firstRowHoldsNames = firstRowHoldsNames;
    return settings;
}

bool ReceiverSourceSettings::fieldsFilled() const {
    switch (kind) {
    case Kind::DataSource:
        return !connectionString.isEmpty() && !statement.isEmpty();
    case Kind::Spreadsheet:
        return !fileName.isEmpty();
    case Kind::TextFile:
        break;
    }
    return !fileName.isEmpty() && !rowSeparator.isEmpty() && !columnSeparator.isEmpty();
}

QString ReceiverSourceSettings::folder() const {
    if (kind == Kind::DataSource || fileName.isEmpty())
        return QString();
    return QFileInfo(fileName).absolutePath();
}
