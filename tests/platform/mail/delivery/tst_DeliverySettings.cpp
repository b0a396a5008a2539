#include "platform/mail/delivery/DeliveryThrottle.h"
#include "platform/mail/delivery/RetrySchedule.h"
#include "platform/mail/delivery/SmtpAccount.h"

#include <QTest>

using namespace std::chrono;
using namespace std::chrono_literals;

using ValueMap = QMap<QString, QVariant>;
Q_DECLARE_METATYPE(SmtpAccount)

// The account settings as stored, the per-minute limit and the retry delays.
class tst_DeliverySettings : public QObject {
    Q_OBJECT

private slots:
    void accountFromValues_data();
    void accountFromValues();
    void accountRoundTrip();
    void throttle();
    void throttleLoweredLimit();
    void retryDelays();
};

void tst_DeliverySettings::accountFromValues_data() {
    QTest::addColumn<ValueMap>("values");
    QTest::addColumn<SmtpAccount>("expected");

    QTest::newRow("nothing stored: defaults, no account")
        << QMap<QString, QVariant>{} << SmtpAccount{};

    SmtpAccount full;
    full.host = "mail.example.org";
    full.port = 465;
    full.security = SmtpAccount::Security::Tls;
    full.user = "ann";
    full.senderAddress = "ann@example.org";
    full.senderName = "Ann";
    full.messagesPerMinute = 30;
    full.verifyCertificates = false;
    full.saveSentItems = false;
    full.connections = 8;
    full.messagesPerDay = 500;
    QTest::newRow("every value, DWORDs as numbers")
        << QMap<QString, QVariant>{{"SMTP Server", " mail.example.org "},
                                   {"SMTP Port", 465u},
                                   {"SMTP Security", "TLS"},
                                   {"SMTP User", "ann"},
                                   {"Sender Address", "ann@example.org"},
                                   {"Sender Name", "Ann"},
                                   {"Messages Per Minute", 30u},
                                   {"Verify Certificates", 0u},
                                   {"Save Sent Items", 0u},
                                   {"Connections", 8u},
                                   {"Messages Per Day", 500u}}
        << full;
    QTest::newRow("DWORDs as text")
        << QMap<QString, QVariant>{{"SMTP Server", "mail.example.org"},
                                   {"SMTP Port", "465"},
                                   {"SMTP Security", "tls"},
                                   {"SMTP User", "ann"},
                                   {"Sender Address", "ann@example.org"},
                                   {"Sender Name", "Ann"},
                                   {"Messages Per Minute", "30"},
                                   {"Verify Certificates", "0"},
                                   {"Save Sent Items", "0"},
                                   {"Connections", "8"},
                                   {"Messages Per Day", "500"}}
        << full;

    SmtpAccount fallback;
    fallback.host = "h";
    QTest::newRow("unreadable values keep safe defaults")
        << QMap<QString, QVariant>{{"SMTP Server", "h"},
                                   {"SMTP Port", "70000"},
                                   {"SMTP Security", "plaintext please"},
                                   {"Messages Per Minute", "-5"},
                                   {"Messages Per Day", "-1"},
                                   {"Verify Certificates", "yes"},
                                   {"Connections", "0"}}
        << fallback;
    SmtpAccount oauth;
    oauth.host = "smtp.office365.com";
    oauth.user = "ann@contoso.com";
    oauth.signIn = SmtpAccount::SignIn::OAuth2;
    oauth.oauth.provider = OAuthAccount::Provider::Other;
    oauth.oauth.clientId = "0d5c-client";
    oauth.oauth.authorizationUrl = "https://login.example.com/authorize";
    oauth.oauth.tokenUrl = "https://login.example.com/token";
    oauth.oauth.scopes = "smtp imap offline";
    QTest::newRow("sign in with the provider")
        << QMap<QString, QVariant>{{"SMTP Server", "smtp.office365.com"},
                                   {"SMTP User", "ann@contoso.com"},
                                   {"Sign-In Method", "OAuth2"},
                                   {"OAuth Provider", "other"},
                                   {"OAuth Client ID", " 0d5c-client "},
                                   {"OAuth Authorization URL",
                                    "https://login.example.com/authorize"},
                                   {"OAuth Token URL", "https://login.example.com/token"},
                                   {"OAuth Scopes", " smtp  imap offline "}}
        << oauth;
    // An unknown method keeps the password; an unknown provider the default.
    QTest::newRow("unknown sign-in words")
        << QMap<QString, QVariant>{{"SMTP Server", "h"},
                                   {"Sign-In Method", "kerberos"},
                                   {"OAuth Provider", "yahoo"}}
        << fallback;
    SmtpAccount most = fallback;
    most.connections = SmtpAccount::kMaxConnections;
    QTest::newRow("more connections than allowed: the most allowed")
        << QMap<QString, QVariant>{{"SMTP Server", "h"}, {"Connections", 100u}} << most;
}

void tst_DeliverySettings::accountFromValues() {
    QFETCH(ValueMap, values);
    QFETCH(SmtpAccount, expected);
    const SmtpAccount account = SmtpAccount::fromValues(values);
    QVERIFY(account == expected);
    QCOMPARE(account.isConfigured(), !expected.host.isEmpty());
}

void tst_DeliverySettings::accountRoundTrip() {
    SmtpAccount a;
    a.host = "smtp.example.net";
    a.port = 2525;
    a.security = SmtpAccount::Security::None;
    a.user = "bob";
    a.messagesPerMinute = 12;
    a.saveSentItems = false;
    a.connections = 1;
    a.signIn = SmtpAccount::SignIn::OAuth2;
    a.oauth.provider = OAuthAccount::Provider::Google;
    a.oauth.clientId = "client";
    a.oauth.clientSecret = "not-secret-for-desktops";
    a.messagesPerDay = 2000;
    QVERIFY(SmtpAccount::fromValues(a.toValues()) == a);
    // "none" never logs in, whatever user is stored.
    QVERIFY(!a.wantsLogin());
    QVERIFY(!a.usesOAuth());
    a.security = SmtpAccount::Security::StartTls;
    QVERIFY(a.wantsLogin());
    QVERIFY(a.usesOAuth());
    // The known providers use their own addresses and the scopes mail needs.
    QCOMPARE(a.oauth.effectiveTokenUrl(), QStringLiteral("https://oauth2.googleapis.com/token"));
    QCOMPARE(a.oauth.effectiveScopes(), QStringList{"https://mail.google.com/"});
    a.oauth.provider = OAuthAccount::Provider::Microsoft;
    QCOMPARE(a.oauth.effectiveScopes(),
             QStringList({"https://outlook.office.com/SMTP.Send",
                          "https://outlook.office.com/IMAP.AccessAsUser.All", "offline_access"}));
    QVERIFY(a.oauth.setUpProblem().isEmpty());
    a.oauth.clientId.clear();
    QVERIFY(a.oauth.setUpProblem().contains(QLatin1String("client ID")));
}

void tst_DeliverySettings::throttle() {
    steady_clock::time_point now{};
    DeliveryThrottle throttle(3, [&] { return now; });
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(throttle.waitBeforeNext(), 0ms);
        throttle.recordSent();
        now += 5s;
    }
    // Sent at 0, 5 and 10 s; now 15 s: the fourth waits until the first leaves the minute.
    QCOMPARE(throttle.waitBeforeNext(), 45'000ms);
    now += 45s;
    QCOMPARE(throttle.waitBeforeNext(), 0ms);
    throttle.recordSent();                        // at 60 s
    QCOMPARE(throttle.waitBeforeNext(), 5'000ms); // until the one at 5 s leaves

    DeliveryThrottle unlimited(0, [&] { return now; });
    for (int i = 0; i < 1000; ++i)
        unlimited.recordSent();
    QCOMPARE(unlimited.waitBeforeNext(), 0ms);
}

void tst_DeliverySettings::throttleLoweredLimit() {
    steady_clock::time_point now{};
    DeliveryThrottle throttle(5, [&] { return now; });
    for (int i = 0; i < 4; ++i) {
        throttle.recordSent();
        now += 1s;
    }
    throttle.setLimit(2); // sent at 0..3 s, now 4 s
    QCOMPARE(throttle.waitBeforeNext(), 58'000ms);
    throttle.setLimit(0);
    QCOMPARE(throttle.waitBeforeNext(), 0ms);
}

void tst_DeliverySettings::retryDelays() {
    const RetrySchedule schedule;
    QCOMPARE(schedule.delayAfter(0), 0s);
    QCOMPARE(schedule.delayAfter(1), 30s);
    QCOMPARE(schedule.delayAfter(2), 60s);
    QCOMPARE(schedule.delayAfter(3), 120s);
    QCOMPARE(schedule.delayAfter(7), 1800s);
    QCOMPARE(schedule.delayAfter(1'000'000), 1800s);
    const RetrySchedule custom(5s, 12s);
    QCOMPARE(custom.delayAfter(2), 10s);
    QCOMPARE(custom.delayAfter(3), 12s);
}

QTEST_GUILESS_MAIN(tst_DeliverySettings)
#include "tst_DeliverySettings.moc"
