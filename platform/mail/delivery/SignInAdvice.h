#pragma once

#include <QString>

// Turns the servers' answers that mean "sign in another way" into words that
// say what to do: a provider that takes no password from programs any more
// (Microsoft's 550 5.7.30 and 535 5.7.139, Gmail's 534 5.7.9), and a refused
// access token. The server's own reply follows the words.
namespace SignInAdvice {

// The words for a refused login; empty when the reply is none of those.
// usesOAuth: the login was made with an access token. loginRefused: the
// server refused the login itself (any reply).
QString explain(const QString& reply, bool usesOAuth, bool loginRefused);

} // namespace SignInAdvice
