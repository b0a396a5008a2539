#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <variant>

// What a provider's token endpoint gave: an access token, how long it lasts,
// and (at a sign-in, or when the provider rotates it) a refresh token. Never
// written to a log, the registry or the mailbox; the refresh token goes to
// the desktop's secret store only.
struct OAuthTokens {
    QString accessToken;
    QString refreshToken; // empty when the answer brought none
    std::chrono::seconds expiresIn{0};

    // Why a token answer was not taken.
    struct Refusal {
        enum class Kind {
            SignInAgain, // the provider refused the grant: the user must sign in again
            Unreadable,  // not JSON, a field missing or out of bounds
            Failed,      // the endpoint failed or could not be reached: try later
        };
        Kind kind = Kind::Failed;
        QString message; // in words, for the status line and the record
    };
    using Answer = std::variant<OAuthTokens, Refusal>;

    // Longest body and token taken: real tokens are a few kilobytes at most.
    static constexpr qsizetype kMaxBody = 64 * 1024;
    static constexpr qsizetype kMaxToken = 16 * 1024;

    // Reads a token endpoint's answer (RFC 6749 section 5): the HTTP status
    // and the body. An access token and a refresh token must be printable
    // ASCII without spaces, at most kMaxToken long.
    static Answer read(long httpStatus, const QByteArray& body);
    // A token is taken only when it could go into a SASL line as it is.
    static bool isUsableToken(const QString& token);
};
