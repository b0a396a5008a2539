#include "platform/odbc/ConnectionBuilderDialog.h"

#include "platform/dialogs/FileDialog.h"
#include "platform/odbc/OdbcConnection.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

template <class W> W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

ConnectionBuilderDialog::ConnectionBuilderDialog(OdbcCatalog catalog, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmDataLinks"));
    setWindowTitle(QStringLiteral("Data Link Properties"));

    cboSource = named(new QComboBox(this), "cboSource");
    for (const QString& driver : catalog.drivers)
        cboSource->addItem(QStringLiteral("Driver: %1").arg(driver),
                           QVariantList{int(Kind::Driver), driver});
    for (const QString& source : catalog.dataSources)
        cboSource->addItem(QStringLiteral("Data source: %1").arg(source),
                           QVariantList{int(Kind::DataSource), source});

    txtDatabaseFile = named(new QLineEdit(this), "txtDatabaseFile");
    btnBrowseFile = named(new QPushButton(QStringLiteral("..."), this), "btnBrowseFile");
    txtServer = named(new QLineEdit(QStringLiteral("127.0.0.1"), this), "txtServer");
    spnPort = named(new QSpinBox(this), "spnPort");
    spnPort->setRange(0, 65535);
    spnPort->setSpecialValueText(QStringLiteral("default"));
    txtDatabase = named(new QLineEdit(this), "txtDatabase");
    txtUser = named(new QLineEdit(this), "txtUser");
    txtPassword = named(new QLineEdit(this), "txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    btnTest = named(new QPushButton(QStringLiteral("&Test Connection"), this), "btnTest");
    lblTestResult = named(new QLabel(this), "lblTestResult");
    lblTestResult->setWordWrap(true);
    btnBrowseFile->setAccessibleName(QStringLiteral("Browse for the database file"));
    btnBrowseFile->setToolTip(QStringLiteral("Choose the database file with a file dialog"));
    btnBrowseFile->setAccessibleDescription(btnBrowseFile->toolTip());
    // Empty until a test has run; a screen reader still finds it by name.
    lblTestResult->setAccessibleName(QStringLiteral("Test result"));

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(txtDatabaseFile, 1);
    fileRow->addWidget(btnBrowseFile);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Driver or data source:"), cboSource);
    auto* fileLabel = new QLabel(QStringLiteral("Database &file:"), this);
    fileLabel->setBuddy(txtDatabaseFile);
    form->addRow(fileLabel, fileRow);
    auto addRow = [&](const QString& text, QWidget* field) {
        auto* label = new QLabel(text, this);
        label->setBuddy(field);
        form->addRow(label, field);
        m_serverFields << label << field;
    };
    addRow(QStringLiteral("&Server:"), txtServer);
    addRow(QStringLiteral("P&ort:"), spnPort);
    addRow(QStringLiteral("Data&base:"), txtDatabase);
    m_fileFields << fileLabel << txtDatabaseFile << btnBrowseFile;
    auto* userLabel = new QLabel(QStringLiteral("&User name:"), this);
    userLabel->setBuddy(txtUser);
    form->addRow(userLabel, txtUser);
    auto* passwordLabel = new QLabel(QStringLiteral("&Password:"), this);
    passwordLabel->setBuddy(txtPassword);
    form->addRow(passwordLabel, txtPassword);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(btnTest);
    testRow->addWidget(lblTestResult, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(testRow);
    layout->addWidget(buttons);

    connect(cboSource, &QComboBox::currentIndexChanged, this,
            &ConnectionBuilderDialog::sourceChanged);
    connect(btnBrowseFile, &QPushButton::clicked, this, &ConnectionBuilderDialog::browseFile);
    connect(btnTest, &QPushButton::clicked, this, &ConnectionBuilderDialog::testConnection);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    sourceChanged();
}

ConnectionBuilderDialog::Kind ConnectionBuilderDialog::selectedKind() const {
    return Kind(cboSource->currentData().toList().value(0).toInt());
}

QString ConnectionBuilderDialog::selectedName() const {
    return cboSource->currentData().toList().value(1).toString();
}

void ConnectionBuilderDialog::sourceChanged() {
    const bool driver = cboSource->currentIndex() >= 0 && selectedKind() == Kind::Driver;
    const bool file = driver && IsFileDriver(selectedName());
    for (QWidget* w : m_fileFields)
        w->setEnabled(file);
    for (QWidget* w : m_serverFields)
        w->setEnabled(driver && !file);
    lblTestResult->clear();
}

void ConnectionBuilderDialog::browseFile() {
    const auto chosen = FileDialog::getOpenFileName({this, QStringLiteral("Database File"),
                                                     QStringLiteral("All files (*)"),
                                                     txtDatabaseFile->text(), false});
    if (chosen)
        txtDatabaseFile->setText(*chosen);
}

QString ConnectionBuilderDialog::connectionString() const {
    if (cboSource->currentIndex() < 0)
        return QString();
    QStringList pairs;
    const QString name = selectedName();
    if (selectedKind() == Kind::DataSource) {
        pairs << ConnectionPair(QStringLiteral("DSN"), name);
    } else {
        pairs << QStringLiteral("DRIVER={%1}").arg(name);
        if (IsFileDriver(name)) {
            pairs << ConnectionPair(QStringLiteral("Database"), txtDatabaseFile->text());
        } else {
            pairs << ConnectionPair(QStringLiteral("Server"), txtServer->text());
            if (spnPort->value() > 0)
                pairs << ConnectionPair(QStringLiteral("Port"), QString::number(spnPort->value()));
            pairs << ConnectionPair(QStringLiteral("Database"), txtDatabase->text());
        }
    }
    if (!txtUser->text().isEmpty())
        pairs << ConnectionPair(QStringLiteral("UID"), txtUser->text());
    if (!txtPassword->text().isEmpty())
        pairs << ConnectionPair(QStringLiteral("PWD"), txtPassword->text());
    return pairs.join(QLatin1Char(';'));
}

ConnectionBuilderDialog::~ConnectionBuilderDialog() {
    if (m_test.joinable())
        m_test.join();
}

void ConnectionBuilderDialog::testConnection() {
    if (m_test.joinable())
        return;
    auto connection = OdbcConnection::create();
    if (!connection) {
        showTestResult(QStringLiteral("ODBC is not available on this system."));
        return;
    }
    btnTest->setEnabled(false);
    lblTestResult->setText(QStringLiteral("Testing the connection..."));
    // Opening a connection blocks for as long as the server takes to answer,
    // so it happens on a thread of its own; the outcome comes back as a
    // queued call, and the destructor waits for the thread before the
    // dialog goes.
    m_test = std::thread([this, connection, text = connectionString()] {
        QString outcome;
        try {
            connection->Open(text);
            outcome = QStringLiteral("Test connection succeeded (%1).").arg(connection->DbmsName());
        } catch (const ado::Error& error) {
            outcome = QStringLiteral("Test connection failed: %1")
                          .arg(QString::fromStdString(error.what()));
        }
        QMetaObject::invokeMethod(
            this,
            [this, outcome] {
                if (m_test.joinable())
                    m_test.join();
                btnTest->setEnabled(true);
                showTestResult(outcome);
            },
            Qt::QueuedConnection);
    });
}

void ConnectionBuilderDialog::showTestResult(const QString& text) {
    lblTestResult->setText(text);
    emit connectionTested();
}
