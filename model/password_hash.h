#pragma once

#include <QString>

namespace model {

// Administrator passwords are kept as salted PBKDF2-HMAC-SHA256 hashes, written as
// "pbkdf2-sha256$<iterations>$<salt in hex>$<hash in hex>". The salt comes from the system's
// random generator, so the same password never gives the same text twice.

constexpr int kPasswordIterations = 100000;

// The stored form of `password`.
QString HashPassword(const QString &password);
// True when `stored` is a well-formed hash of `password`; the hashes are compared in
// constant time. A malformed text matches nothing.
bool CheckPassword(const QString &password, const QString &stored);
// True when `stored` has the form above.
bool IsPasswordHash(const QString &stored);

} // namespace model
