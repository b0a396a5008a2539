#pragma once

#include <QString>

#include <curl/curl.h>

struct MailServer;

// One libcurl easy handle, freed with the object, with its error buffer.
// libcurl's process-wide set-up is made before the first handle.
class CurlHandle {
public:
    CurlHandle();
    ~CurlHandle();
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;

    // libcurl's process-wide set-up, made once whoever asks first.
    static void initGlobal();

    // Null when libcurl could not make a handle.
    CURL* get() const { return m_curl; }
    explicit operator bool() const { return m_curl != nullptr; }

    // What libcurl wrote about the last failure, else its text for the code.
    QString errorText(CURLcode code) const;
    bool hasError() const { return m_error[0] != '\0'; }
    void clearError() { m_error[0] = '\0'; }

    // Aims the handle at the server: its URL, only its protocols, TLS
    // required (never merely tried: no clear-text fallback) or none, the
    // certificate checks the account asks for, and the extra CA file.
    void aimAt(const MailServer& server);

private:
    CURL* m_curl = nullptr;
    char m_error[CURL_ERROR_SIZE] = {};
};
