#include "platform/mail/store/Sha256.h"

#include "platform/mail/store/MailStoreError.h"

#include <openssl/evp.h>

void Sha256::Free::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : m_context(EVP_MD_CTX_new()) {
    if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
        throw MailStoreError(QStringLiteral("Cannot compute the hash of an attachment."),
                             MailStoreError::Cause::Failed);
}

Sha256::~Sha256() = default;

void Sha256::addData(QByteArrayView data) {
    if (EVP_DigestUpdate(m_context.get(), data.data(), size_t(data.size())) != 1)
        throw MailStoreError(QStringLiteral("Cannot compute the hash of an attachment."),
                             MailStoreError::Cause::Failed);
}

QString Sha256::hexResult() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context.get(), digest, &length) != 1)
        throw MailStoreError(QStringLiteral("Cannot compute the hash of an attachment."),
                             MailStoreError::Cause::Failed);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}
