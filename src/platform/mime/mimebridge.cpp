#include "platform/mime/mimebridge.h"
#include "platform/mime/messageids.h"
#include "platform/mime/mimecodec.h"

#include "platform/core/chandles.h"
#include "platform/fs/fileio.h"
#include "platform/fs/fserror.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

Q_LOGGING_CATEGORY(lcMimeFront, "moxdesk.mime", QtWarningMsg)

constexpr qsizetype MaxNameBytes = 200;

/** The codec, or nothing once its module has failed to load, which is logged once. */
const MimeCodecCalls* codec()
{
    const auto calls = MimeCodec::calls();
    if (calls)
        return *calls;
    static std::once_flag said;
    std::call_once(said, [&] {
        qCCritical(lcMimeFront).noquote() << "Das MIME-Modul kann nicht geladen werden:" << calls.error();
    });
    return nullptr;
}

} // namespace

DvError MimeBridge::conversionFailed(const QString& detail)
{
    QString text = u"MIME-Konvertierung fehlgeschlagen"_s;
    if (!detail.isEmpty())
        text += u": "_s + detail;
    return DvError{MimeBridge::ConversionFailed, text};
}

/// An outside name reduced to one harmless path component; "" when nothing usable is left.
QString MimeBridge::safeFileName(const QString& raw)
{
    QString name = raw;
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (cut >= 0)
        name = name.mid(cut + 1);
    QString clean;
    clean.reserve(name.size());
    for (QChar c : name)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            clean.append(c);
    clean = clean.trimmed();
    if (clean == "."_L1 || clean == ".."_L1)
        return {};
    // File systems stop at 255 bytes; shorten the stem and keep the extension. The stem's characters are
    // counted in UTF-8 bytes in one pass, so a name of any length costs its length once.
    if (clean.toUtf8().size() > MaxNameBytes) {
        const qsizetype dot = clean.lastIndexOf(u'.');
        const QString ext = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
        const qsizetype room = MaxNameBytes - ext.toUtf8().size();
        const QStringView stem = QStringView(clean).first(clean.size() - ext.size());
        qsizetype bytes = 0;
        qsizetype keep = 0;
        while (keep < stem.size()) {
            const char16_t c = stem[keep].unicode();
            const bool pair = QChar::isHighSurrogate(c) && keep + 1 < stem.size() && stem[keep + 1].isLowSurrogate();
            // A lone surrogate is written as U+FFFD: three bytes.
            const qsizetype width = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
            if (bytes + width > room)
                break;
            bytes += width;
            keep += pair ? 2 : 1;
        }
        clean = stem.first(keep).trimmed().toString() + ext;
    }
    return clean;
}

QByteArray MimeBridge::bodyCharset(const QString& text, const QByteArray& preferred)
{
    const MimeCodecCalls* calls = codec();
    return calls ? calls->bodyCharset(text, preferred) : QByteArray("utf-8");
}

QString MimeBridge::addressText(const QList<MimeAddress>& list)
{
    QStringList parts;
    for (const MimeAddress& a : list) {
        if (a.name.isEmpty())
            parts << a.address;
        else if (a.address.isEmpty())
            parts << a.name;
        else if (std::any_of(a.name.begin(), a.name.end(),
                             [](QChar c) { return c == u',' || c == u';' || c == u'<' || c == u'>' || c == u'"'; }))
            parts << u'"' + QString(a.name).replace(u'"', u'\'') + u"\" <"_s + a.address + u'>';
        else
            parts << a.name + u" <"_s + a.address + u'>';
    }
    return parts.join(u", "_s);
}

namespace {
/** Whether "cid:" stands in text, in any case: a search for the colon, which is rare in a mail's HTML. */
bool mayReferToParts(QStringView text)
{
    const auto lower = [](QChar c) { return c.unicode() | 0x20; };
    for (qsizetype i = text.indexOf(u':', 3); i >= 0; i = text.indexOf(u':', i + 1))
        if (lower(text[i - 1]) == u'd' && lower(text[i - 2]) == u'i' && lower(text[i - 3]) == u'c')
            return true;
    return false;
}
} // namespace

QString MimeBridge::replaceContentIds(const QString& html, const QList<MimeAttachment>& attachments,
                                      const std::function<QString(qsizetype)>& target)
{
    static const QRegularExpression reference(u"cid:([^\"'\\s<>)]+)"_s, QRegularExpression::CaseInsensitiveOption);
    // Most mails refer to no part: the text as it is, shared, without a run of the expression.
    if (!mayReferToParts(html))
        return html;
    QString result;
    qsizetype done = 0;
    auto it = reference.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Ids in URLs may be percent-encoded (RFC 2392).
        const QByteArray id = QUrl::fromPercentEncoding(match.captured(1).toUtf8()).toUtf8();
        qsizetype index = -1;
        for (qsizetype i = 0; i < attachments.size() && index < 0; ++i)
            if (!attachments[i].contentId.isEmpty() && attachments[i].contentId == id)
                index = i;
        if (index < 0)
            continue;
        result += QStringView(html).mid(done, match.capturedStart() - done);
        result += target(index);
        done = match.capturedEnd();
    }
    result += QStringView(html).mid(done);
    return result;
}

DvResult<MimeMessage> MimeBridge::parse(const QByteArray& eml) { return parse(eml, SourceTracking::Fingerprint); }

QString MimeBridge::decodeHeaderText(const QString& text)
{
    // Most names come decoded from the store: only a text with an encoded word goes to GMime.
    if (!text.contains(u"=?"))
        return text;
    const MimeCodecCalls* calls = codec();
    return calls ? calls->decodeHeaderText(text) : text;
}

DvResult<MimeMessage> MimeBridge::parse(const QByteArray& eml, SourceTracking tracking, UnstoredHeaders unstored)
{
    const auto calls = MimeCodec::calls();
    if (!calls)
        return std::unexpected(conversionFailed(u"Das MIME-Modul kann nicht geladen werden: "_s + calls.error()));
    return (*calls)->parse(eml, tracking, unstored);
}

QByteArray MimeBridge::build(const MimeMessage& m)
{
    if (m.isSourceCurrent())
        return m.source;
    const MimeCodecCalls* calls = codec();
    return calls ? calls->build(m) : QByteArray();
}

DvResult<QString> MimeBridge::writeEmlFile(const MimeMessage& message, const QString& folder, const QString& stem)
{
    const QByteArray eml = build(message);
    if (eml.isEmpty())
        return std::unexpected(conversionFailed(u"Das MIME-Modul kann nicht geladen werden"_s));
    const QDir dir(folder);
    if (!dir.exists() && !FileIo::makePath(folder))
        return std::unexpected(conversionFailed(folder));
    const QString base = safeFileName(stem).isEmpty() ? u"dvmime"_s : safeFileName(stem);
    for (int n = 1; n < 100000; ++n) {
        const QString path = dir.filePath(u"%1-%2.eml"_s.arg(base).arg(n));
        // Made new: a name another writer took between our check and our open is never overwritten.
        auto opened = FileIo::openNew(path);
        if (!opened) {
            if (opened.error().number == FsError::FileExists)
                continue;
            return std::unexpected(conversionFailed(path));
        }
        UniqueFd fd = std::move(*opened);
        const bool ok = FileIo::writeFully(fd.get(), eml.constData(), eml.size(), 0, path).has_value();
        if (fd.close() != 0 || !ok) {
            (void)FileIo::remove(path); // a partial file is no message; one that stays is never handed out
            return std::unexpected(conversionFailed(path));
        }
        return path;
    }
    return std::unexpected(conversionFailed(folder));
}

DvResult<MimeMessage> MimeBridge::readEmlFile(const QString& path)
{
    return readEmlFile(path, SourceTracking::Fingerprint);
}

DvResult<MimeMessage> MimeBridge::readEmlFile(const QString& path, SourceTracking tracking, UnstoredHeaders unstored)
{
    // One open and one read; a FIFO or device is refused rather than waited on.
    auto eml = FileIo::readAll(path);
    if (!eml || !*eml)
        return std::unexpected(conversionFailed(path));
    auto message = parse(**eml, tracking, unstored);
    if (!message)
        return std::unexpected(conversionFailed(path));
    return message;
}

QStringList ParseMessageIdList(const QString& value)
{
    const MimeCodecCalls* calls = codec();
    return calls ? calls->parseMessageIdList(value) : QStringList();
}
