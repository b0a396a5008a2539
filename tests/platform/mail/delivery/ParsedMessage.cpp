#include "ParsedMessage.h"

#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")

#include <mutex>

namespace {

QString partText(GMimeObject* object) {
    if (!GMIME_IS_TEXT_PART(object))
        return QString();
    char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(object));
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

QString typeOf(GMimeObject* object) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    char* mimeType = g_mime_content_type_get_mime_type(type);
    QString result = QString::fromUtf8(mimeType).toLower();
    g_free(mimeType);
    const char* charset = g_mime_content_type_get_parameter(type, "charset");
    if (charset)
        result += QStringLiteral("; charset=") + QString::fromUtf8(charset).toLower();
    return result;
}

} // namespace

ParsedMessage ParsedMessage::parse(const QByteArray& bytes) {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
    ParsedMessage result;
    GMimeStream* stream =
        g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size()));
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    if (!message)
        return result;
    result.ok = true;

    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    for (int i = 0; i < g_mime_header_list_get_count(headers); ++i)
        result.headerNames.append(QString::fromUtf8(
            g_mime_header_get_name(g_mime_header_list_get_header_at(headers, i))));
    result.subject = QString::fromUtf8(g_mime_message_get_subject(message));
    result.messageId = QString::fromUtf8(g_mime_message_get_message_id(message));
    result.date = QString::fromUtf8(g_mime_object_get_header(GMIME_OBJECT(message), "Date"));

    InternetAddressList* from = g_mime_message_get_from(message);
    if (internet_address_list_length(from) > 0) {
        InternetAddress* address = internet_address_list_get_address(from, 0);
        result.fromName = QString::fromUtf8(internet_address_get_name(address));
        if (INTERNET_ADDRESS_IS_MAILBOX(address))
            result.fromAddress = QString::fromUtf8(
                internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
    }
    InternetAddressList* to = g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_TO);
    for (int i = 0; i < internet_address_list_length(to); ++i) {
        InternetAddress* address = internet_address_list_get_address(to, i);
        result.toNames.append(QString::fromUtf8(internet_address_get_name(address)));
        if (INTERNET_ADDRESS_IS_MAILBOX(address))
            result.toAddresses.append(QString::fromUtf8(
                internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address))));
    }

    GMimeObject* body = g_mime_message_get_mime_part(message);
    if (body) {
        result.contentType = typeOf(body);
        if (GMIME_IS_MULTIPART(body)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(body);
            for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
                GMimeObject* part = g_mime_multipart_get_part(multipart, i);
                const QString type = typeOf(part);
                result.partTypes.append(type);
                if (type.startsWith(QLatin1String("text/plain")))
                    result.plainText = partText(part);
                else if (type.startsWith(QLatin1String("text/html")))
                    result.htmlText = partText(part);
            }
        }
    }
    g_object_unref(message);
    return result;
}
