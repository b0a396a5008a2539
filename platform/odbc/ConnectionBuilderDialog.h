#pragma once

#include "platform/odbc/OdbcCatalog.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// Builds an ODBC connection string: pick an installed driver or data source,
// fill in what it needs, optionally test it, and confirm.
class ConnectionBuilderDialog : public QDialog {
    Q_OBJECT

public:
    explicit ConnectionBuilderDialog(OdbcCatalog catalog, QWidget* parent = nullptr);

    // The connection string for what the dialog holds now.
    QString connectionString() const;

    QComboBox* cboSource;
    QLineEdit* txtDatabaseFile;
    QPushButton* btnBrowseFile;
    QLineEdit* txtServer;
    QSpinBox* spnPort;
    QLineEdit* txtDatabase;
    QLineEdit* txtUser;
    QLineEdit* txtPassword;
    QPushButton* btnTest;
    QLabel* lblTestResult;

private:
    enum class Kind { Driver, DataSource };
    void sourceChanged();
    void browseFile();
    void testConnection();
    Kind selectedKind() const;
    QString selectedName() const;

    QList<QWidget*> m_fileFields;
    QList<QWidget*> m_serverFields;
};
