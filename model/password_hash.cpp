/*
 * Turns a password into the '$'-separated PBKDF2 text and checks a password against such a text.
 * HashPassword draws a fresh salt and derives the key at kPasswordIterations. CheckPassword and
 * IsPasswordHash both go through parse, which accepts only well-formed texts. CheckPassword then
 * derives again with the stored salt and count and compares the result with the stored hash.
 */
#include "model/password_hash.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace model {

namespace {

// 16 bytes of salt are written as 32 hex digits; the key has SHA-256's 32 bytes, written as 64 hex
// digits.
constexpr qsizetype kSaltBytes = 16;
constexpr qsizetype kHashBytes = 32;
// A stored count above this is refused, so that a changed store cannot freeze the program.
constexpr int kMaxIterations = 10'000'000;

struct Parsed {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

// A valid text splits on '$' into exactly four parts, e.g. "pbkdf2-sha256$100000$<32 hex>$<64
// hex>"; any other count or a different first part gives nothing.
std::optional<Parsed> parse(const QString &stored)
{
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 4 || parts[0] != u"pbkdf2-sha256")
        return std::nullopt;
    bool ok = false;
    Parsed parsed;
    parsed.iterations = parts[1].toInt(&ok);
    parsed.salt = QByteArray::fromHex(parts[2].toLatin1());
    parsed.hash = QByteArray::fromHex(parts[3].toLatin1());
    // fromHex skips characters that are not hex digits, so each text length is checked against
    // twice its decoded size: one stray character leaves the decoded part short and the text
    // fails. Counts below kPasswordIterations are refused too, and a salt may be longer than
    // kSaltBytes.
    if (!ok || parsed.iterations < kPasswordIterations || parsed.iterations > kMaxIterations
        || parsed.salt.size() < kSaltBytes || parts[2].size() != parsed.salt.size() * 2
        || parsed.hash.size() != kHashBytes || parts[3].size() != kHashBytes * 2)
        return std::nullopt;
    return parsed;
}

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray secret = password.toUtf8();
    QByteArray key(kHashBytes, '\0');
    // On failure the key comes back empty, which never has kHashBytes bytes, so CheckPassword
    // rejects it.
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), int(key.size()),
                          reinterpret_cast<unsigned char *>(key.data()))
        != 1)
        return {};
    return key;
}

} // namespace

QString HashPassword(const QString &password)
{
    QByteArray salt(kSaltBytes, '\0');
    // The 16 salt bytes are filled as four 32-bit words.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(salt.data()),
                                         reinterpret_cast<quint32 *>(salt.data() + salt.size()));
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kPasswordIterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(derive(password, salt, kPasswordIterations).toHex()));
}

bool CheckPassword(const QString &password, const QString &stored)
{
    const std::optional<Parsed> parsed = parse(stored);
    if (!parsed)
        return false;
    const QByteArray key = derive(password, parsed->salt, parsed->iterations);
    // The size check guards CRYPTO_memcmp, which reads kHashBytes bytes from both buffers.
    return key.size() == kHashBytes && CRYPTO_memcmp(key.constData(), parsed->hash.constData(), kHashBytes) == 0;
}

bool IsPasswordHash(const QString &stored)
{
    return parse(stored).has_value();
}

} // namespace model
