#pragma once

#include "platform/odbc/OdbcCatalog.h"

#include <QDialog>

#include <thread>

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
    // Waits for a test that still runs: it cannot be interrupted, and the
    // driver's login timeout bounds it.
    ~ConnectionBuilderDialog() override;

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

signals:
    // A test of the connection has ended and lblTestResult tells how.
    void connectionTested();

private:
    enum class Kind { Driver, DataSource };
    void sourceChanged();
    void browseFile();
    void testConnection();
    void showTestResult(const QString& text);
    Kind selectedKind() const;
    QString selectedName() const;

    QList<QWidget*> m_fileFields;
    QList<QWidget*> m_serverFields;
    // Opens the connection under test, off the window's thread.
    std::thread m_test;
};
