#include "platform/mail/delivery/CurlHandle.h"

#include "platform/mail/delivery/MailServer.h"

#include <mutex>

void CurlHandle::initGlobal() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHandle::CurlHandle() {
    initGlobal();
    m_curl = curl_easy_init();
    if (m_curl)
        curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_error);
}

CurlHandle::~CurlHandle() {
    // On a kept connection this says goodbye to the server (QUIT, LOGOUT).
    if (m_curl)
        curl_easy_cleanup(m_curl);
}

QString CurlHandle::errorText(CURLcode code) const {
    return QString::fromUtf8(m_error[0] ? m_error : curl_easy_strerror(code));
}

void CurlHandle::aimAt(const MailServer& server) {
    // libcurl keeps its own copies of the strings.
    curl_easy_setopt(m_curl, CURLOPT_URL, server.url().constData());
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, server.protocols().constData());
    curl_easy_setopt(m_curl, CURLOPT_USE_SSL,
                     server.encrypted() ? long(CURLUSESSL_ALL) : long(CURLUSESSL_NONE));
    const long verify = server.verifyCertificates ? 1L : 0L;
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, verify);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
    if (!server.caFile.isEmpty())
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, server.caFile.toLocal8Bit().constData());
}
