#include "letter/Outlook.h"
#include "mailbox/MailboxLocator.h"
#include "platform/component/CreateObject.h"
#include "platform/mail/RegisterMailComponent.h"
#include "platform/mail/automation/MailProfile.h"
#include "platform/mail/store/MailStore.h"
#include "platform/hive/WinReg.h"

#include "ScriptedFileChooser.h"
#include "TestHome.h"

#include <QFile>
#include <QTest>

namespace {

void writeText(const QString& key, const char* name, const QString& text) {
    HKEY handle = 0;
    QCOMPARE(RegCreateKeyExA(HKEY_CURRENT_USER, key.toUtf8().constData(), 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &handle, nullptr),
             ERROR_SUCCESS);
    const QByteArray data = text.toUtf8() + '\0';
    QCOMPARE(RegSetValueExA(handle, name, 0, REG_SZ,
                            reinterpret_cast<const unsigned char*>(data.constData()),
                            std::uint32_t(data.size())),
             ERROR_SUCCESS);
    RegCloseKey(handle);
}

QByteArray userHive(const TestHome& home) {
    QFile file(home.registryDir() + "/HKEY_CURRENT_USER.reg");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString kProfiles = QString::fromLatin1(MailProfile::kProfilesKey);

} // namespace

class tst_MailProfile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { RegisterMailComponent(); }
    void firstCreationWritesProfileTheLocatorFinds();
    void existingProfileNamesTheMailbox();
    void profileWithoutMailboxGetsTheDefault();
    void accountRoundTripsWithTypedValues();
};

void tst_MailProfile::firstCreationWritesProfileTheLocatorFinds() {
    TestHome home;
    QVERIFY(CreateObject("Outlook.Application"));

    ScriptedFileChooser dialogs; // cancels any choice: the locator must not need one
    const std::optional<QString> mailbox = LocateMailbox(dialogs);
    QVERIFY(dialogs.requests().isEmpty());
    QCOMPARE(mailbox, std::optional<QString>(MailStore::defaultPath()));
    QVERIFY(QFile::exists(*mailbox));

    const QByteArray hive = userHive(home);
    QVERIFY(hive.contains("\"DefaultProfile\"=\"Default\""));
    QVERIFY(hive.contains("Profiles\\Default\\Personal Folders]"));
    QVERIFY(hive.contains("Profiles\\Default\\Mail Account]"));
    QVERIFY(hive.contains("\"SMTP Server\"=\"\""));
}

void tst_MailProfile::existingProfileNamesTheMailbox() {
    TestHome home;
    const QString custom = home.file("letter/custom.pst");
    writeText(kProfiles + "\\Work\\0a0d020000000000c000000000000046", "001e6700", custom);
    writeText(kProfiles, "DefaultProfile", "Work");

    auto app = CreateObjectAs<outlook::Application>("Outlook.Application");
    QVERIFY(app);
    QVERIFY(QFile::exists(custom));
    QVERIFY(!QFile::exists(MailStore::defaultPath()));
    // The administrator's profile is used as it is, not replaced.
    QVERIFY(!userHive(home).contains("Profiles\\Default"));
}

void tst_MailProfile::profileWithoutMailboxGetsTheDefault() {
    TestHome home;
    writeText(kProfiles + "\\Work\\Some Section", "Other", "value");
    writeText(kProfiles, "DefaultProfile", "Work");
    QCOMPARE(MailProfile::ensureStorePath(MailStore::defaultPath()), MailStore::defaultPath());
    QVERIFY(userHive(home).contains("Profiles\\Work\\Personal Folders]"));
}

void tst_MailProfile::accountRoundTripsWithTypedValues() {
    TestHome home;
    QVERIFY(!MailProfile::readAccount().isConfigured());
    QVERIFY(MailProfile::ensureStorePath(MailStore::defaultPath()));

    SmtpAccount account;
    account.host = "smtp.example.org";
    account.port = 465;
    account.security = SmtpAccount::Security::Tls;
    account.user = "ann";
    account.senderAddress = "ann@example.org";
    account.senderName = "Ann Smith";
    account.messagesPerMinute = 30;
    account.verifyCertificates = false;
    account.saveSentItems = false;
    QString error;
    QVERIFY2(MailProfile::writeAccount(account, &error), qPrintable(error));
    QCOMPARE(MailProfile::readAccount(), account);

    const QByteArray hive = userHive(home);
    QVERIFY(hive.contains("\"SMTP Port\"=dword:000001d1"));
    QVERIFY(hive.contains("\"SMTP Security\"=\"tls\""));
    QVERIFY(hive.contains("\"Messages Per Minute\"=dword:0000001e"));
}

QTEST_GUILESS_MAIN(tst_MailProfile)
#include "tst_MailProfile.moc"
