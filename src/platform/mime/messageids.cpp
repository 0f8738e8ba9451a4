/*
 * Runs a header value through GMime's reference parser and copies the ids into Qt strings, falling
 * back to the trimmed text for one unbracketed id.
 */
#include "platform/mime/gmimecodec_p.h"

#include <gmime/gmime.h>

#include <memory>

QStringList GMimeParseMessageIdList(const QString& value)
{
    // A static's initialiser runs once even under concurrent first calls, so GMime is set up
    // before any parse here.
    static const bool ready = [] {
        g_mime_init();
        return true;
    }();
    (void)ready;
    QStringList ids;
    const QByteArray text = value.toUtf8();
    const std::unique_ptr<GMimeReferences, decltype(&g_mime_references_free)> refs(
        g_mime_references_parse(nullptr, text.constData()), &g_mime_references_free);
    if (refs)
        for (int i = 0; i < g_mime_references_length(refs.get()); ++i)
            if (const char* id = g_mime_references_get_message_id(refs.get(), i); id && *id)
                ids << QString::fromUtf8(id);
    // Some writers leave the brackets off a single id.
    if (ids.isEmpty() && !value.contains(u'<')) {
        // Here " a@b " gives "a@b", while "a@b c@d" and "abc" add nothing.
        const QString bare = value.trimmed();
        if (!bare.isEmpty() && !bare.contains(u' ') && bare.contains(u'@'))
            ids << bare;
    }
    return ids;
}
