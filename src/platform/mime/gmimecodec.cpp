#include "platform/mime/gmimecodec_p.h"
#include "platform/mime/mimebytes_p.h"
#include "platform/mime/mimecodec.h"

#include "platform/core/chandles.h"
#include "platform/core/localclock.h"
#include "platform/text/cp1252.h"

#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QSysInfo>

#include <gmime/gmime.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

// What MimeBridge asks of GMime. This file and the ones it shares GMime with make the module the program
// loads on first use; the names it writes come from MimeBridge, in the program.

using namespace Qt::StringLiterals;

namespace GMimeCodec {
QByteArray bodyCharset(const QString& text, const QByteArray& preferred);
}

namespace {

Q_LOGGING_CATEGORY(lcMime, "moxdesk.mime", QtWarningMsg)

// Nested multiparts deeper than this are junk or an attack; their parts are skipped.
constexpr int MaxDepth = 64;

void ensureInit()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

GMimeParserOptions* parserOptions()
{
    static GMimeParserOptions* options = [] {
        GMimeParserOptions* o = g_mime_parser_options_new();
        // Raw 8-bit header bytes: UTF-8 when valid, else the Windows code page most senders meant.
        const char* fallback[] = {"utf-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(o, fallback);
        g_mime_parser_options_set_address_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_warning_callback(
            o,
            [](gint64 offset, GMimeParserWarning code, const gchar* item, gpointer) {
                qCDebug(lcMime) << "parser warning" << int(code) << "at" << offset << (item ? item : "");
            },
            nullptr);
        return o;
    }();
    return options;
}

GMimeFormatOptions* formatOptions()
{
    static GMimeFormatOptions* options = [] {
        GMimeFormatOptions* o = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(o, GMIME_NEWLINE_FORMAT_DOS);
        g_mime_format_options_set_param_encoding_method(o, GMIME_PARAM_ENCODING_METHOD_RFC2231);
        return o;
    }();
    return options;
}

QString fromUtf8(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

QByteArray iconvName(const QByteArray& charset)
{
    const char* name = g_mime_charset_iconv_name(charset.constData());
    return name ? QByteArray(name) : charset;
}

/// Strict conversion: any byte or character the target cannot hold fails the whole call.
std::optional<QByteArray> convert(const QByteArray& in, const QByteArray& to, const QByteArray& from)
{
    const IconvHandle cd(to.constData(), from.constData());
    if (!cd.isValid())
        return std::nullopt;
    QByteArray out(in.size() * 4 + 16, Qt::Uninitialized);
    char* inp = const_cast<char*>(in.constData());
    size_t inLeft = size_t(in.size());
    char* outp = out.data();
    size_t outLeft = size_t(out.size());
    bool ok = true;
    auto grow = [&] {
        const qsizetype used = outp - out.data();
        out.resize(out.size() * 2);
        outp = out.data() + used;
        outLeft = size_t(out.size() - used);
    };
    while (ok) {
        const bool flushing = inLeft == 0;
        const size_t r = flushing ? iconv(cd.get(), nullptr, nullptr, &outp, &outLeft)
                                  : iconv(cd.get(), &inp, &inLeft, &outp, &outLeft);
        if (r == size_t(-1)) {
            if (errno == E2BIG) {
                grow();
                continue;
            }
            ok = false;
        } else if (r > 0) {
            ok = false; // glibc counts irreversible substitutions here
        } else if (flushing) {
            break;
        }
    }
    if (!ok)
        return std::nullopt;
    out.resize(outp - out.data());
    return out;
}

bool isAscii(const QByteArray& bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString decodeLoose(const QByteArray& bytes)
{
    if (auto utf8 = strictUtf8(bytes))
        return *utf8;
    return Cp1252::decode(bytes);
}

/// Body bytes to text: the declared charset when it reads them, else UTF-8, else Windows-1252.
QString decodeBody(const QByteArray& bytes, QByteArray declared, QByteArray* used)
{
    declared = declared.trimmed().toLower();
    // A Latin-1 label often hides UTF-8 or the Windows code page (bytes 0x80-0x9F are
    // control codes in Latin-1): read what the bytes plainly are.
    if ((declared == "iso-8859-1" || declared == "latin1" || declared == "us-ascii") && !isAscii(bytes)) {
        if (strictUtf8(bytes))
            declared = "utf-8";
        else if (std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0xE0) == 0x80; }))
            declared = "windows-1252";
    }
    // Well-formed UTF-8 (RFC 3629) declared as such: iconv would hand back the same bytes. The strict
    // decoder refuses what RFC 3629 refuses (overlong forms, surrogates, beyond U+10FFFF, cut off),
    // so the check and the conversion are one pass.
    if (declared == "utf-8" || declared == "utf8") {
        if (auto text = strictUtf8(bytes)) {
            *used = declared;
            return *std::move(text);
        }
    }
    if (!declared.isEmpty()) {
        if (auto utf8 = convert(bytes, "UTF-8", iconvName(declared))) {
            *used = declared;
            return QString::fromUtf8(*utf8);
        }
    } else if (isAscii(bytes)) {
        *used = "us-ascii";
        return QString::fromLatin1(bytes);
    }
    if (auto utf8 = strictUtf8(bytes)) {
        *used = "utf-8";
        return *utf8;
    }
    if (declared == "utf-8" || declared == "utf8") {
        *used = "utf-8";
        return QString::fromUtf8(bytes); // mostly UTF-8 with a bad byte: keep the rest readable
    }
    *used = "windows-1252";
    return Cp1252::decode(bytes);
}

QString normalizeNewlines(QString text)
{
    // CR LF to LF in place, in one pass; a text without CR is handed back untouched.
    qsizetype from = text.indexOf(u'\r');
    if (from < 0)
        return text;
    QChar* const c = text.data();
    const qsizetype n = text.size();
    qsizetype to = from;
    for (; from < n; ++from) {
        if (c[from] == u'\r' && from + 1 < n && c[from + 1] == u'\n')
            continue;
        c[to++] = c[from];
    }
    text.truncate(to);
    return text;
}

QByteArray streamBytes(GMimeStream* stream)
{
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    if (!array || array->len == 0)
        return {};
    return QByteArray(reinterpret_cast<const char*>(array->data), qsizetype(array->len));
}

QByteArray decodedContent(GMimePart* part)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return {};
    // The common bodies straight from the message's bytes, without a filter stream between: bytes as
    // they are, or base64 of the plain form (what GMime makes of it is the same then).
    GMimeStream* source = g_mime_data_wrapper_get_stream(content);
    switch (g_mime_data_wrapper_get_encoding(content)) {
    case GMIME_CONTENT_ENCODING_DEFAULT:
    case GMIME_CONTENT_ENCODING_7BIT:
    case GMIME_CONTENT_ENCODING_8BIT:
    case GMIME_CONTENT_ENCODING_BINARY:
        if (source)
            return MimeBytes::rawContent(source);
        break;
    case GMIME_CONTENT_ENCODING_BASE64:
        if (source)
            if (auto plain = MimeBytes::plainBase64(MimeBytes::rawContent(source)))
                return *std::move(plain);
        break;
    default: break;
    }
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, stream.get());
    return streamBytes(stream.get());
}

QByteArray objectBytes(GMimeObject* object, GMimeFormatOptions* options = formatOptions())
{
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, options, stream.get());
    return streamBytes(stream.get());
}

/// Writes with bare LF line ends, as a source without CR LF has them.
GMimeFormatOptions* unixFormatOptions()
{
    static GMimeFormatOptions* options = [] {
        GMimeFormatOptions* o = g_mime_format_options_clone(formatOptions());
        g_mime_format_options_set_newline_format(o, GMIME_NEWLINE_FORMAT_UNIX);
        return o;
    }();
    return options;
}

/// A final line break, CR LF or LF, taken off.
void chopLineBreak(QByteArray& data)
{
    if (data.endsWith("\r\n"))
        data.chop(2);
    else if (data.endsWith('\n'))
        data.chop(1);
}

/// The address of a From line GMime could not parse ("name user@host"): its last word holding "@".
std::optional<MimeAddress> looseMailbox(const QByteArray& raw)
{
    const QString value = decodeLoose(raw).simplified();
    QStringList words = value.split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = words.size() - 1; i >= 0; --i) {
        QString word = words[i];
        while (!word.isEmpty() && u"<>,;\"'()"_s.contains(word.front()))
            word.remove(0, 1);
        while (!word.isEmpty() && u"<>,;\"'()"_s.contains(word.back()))
            word.chop(1);
        if (!word.contains(u'@'))
            continue;
        words.removeAt(i);
        return MimeAddress{words.join(u' ').trimmed(), word};
    }
    return std::nullopt;
}

QString generatedName(int number, const QByteArray& contentType)
{
    QString name = u"Anhang%1"_s.arg(number, 2, 10, QChar(u'0'));
    const QMimeType type = QMimeDatabase().mimeTypeForName(QString::fromLatin1(contentType));
    QString suffix = type.isValid() ? type.preferredSuffix() : QString();
    if (suffix.isEmpty() && contentType == "message/rfc822")
        suffix = u"eml"_s;
    if (!suffix.isEmpty())
        name += u'.' + suffix;
    return name;
}

QList<MimeAddress> addresses(InternetAddressList* list)
{
    QList<MimeAddress> result;
    if (!list)
        return result;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* ia = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
            result.append({fromUtf8(internet_address_get_name(ia)).trimmed(),
                           fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia)))});
        } else if (INTERNET_ADDRESS_IS_GROUP(ia)) {
            result.append(addresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia))));
        }
    }
    return result;
}

MimePriority priorityOf(GMimeObject* message)
{
    if (const char* x = g_mime_object_get_header(message, "X-Priority")) {
        const QByteArray v = QByteArray(x).trimmed();
        if (!v.isEmpty()) {
            switch (v.at(0)) {
            case '1':
            case '2': return MimePriority::High;
            case '4':
            case '5': return MimePriority::Low;
            case '3': return MimePriority::Normal;
            default: break;
            }
        }
    }
    for (const char* name : {"Importance", "X-MSMail-Priority", "Priority"}) {
        if (const char* v = g_mime_object_get_header(message, name)) {
            const QByteArray value = QByteArray(v).trimmed().toLower();
            if (value == "high" || value == "urgent")
                return MimePriority::High;
            if (value == "low" || value == "non-urgent")
                return MimePriority::Low;
        }
    }
    return MimePriority::Normal;
}

// Headers that have their own member, or that build() writes itself.
bool isMappedHeader(const QByteArray& lowerName)
{
    static const QList<QByteArray> names = {"from",
                                            "to",
                                            "cc",
                                            "bcc",
                                            "reply-to",
                                            "subject",
                                            "date",
                                            "message-id",
                                            "mime-version",
                                            "x-priority",
                                            "importance",
                                            "x-msmail-priority",
                                            "priority",
                                            "disposition-notification-to",
                                            "return-receipt-to"};
    return lowerName.startsWith("content-") || names.contains(lowerName);
}

QString headerBlock(const QByteArray& eml)
{
    // Up to the first empty line, LF or CR LF; one pass that stops there.
    qsizetype end = eml.size();
    for (qsizetype i = eml.indexOf('\n'); i >= 0; i = eml.indexOf('\n', i + 1)) {
        if (i + 1 < eml.size()
            && (eml[i + 1] == '\n' || (eml[i + 1] == '\r' && i + 2 < eml.size() && eml[i + 2] == '\n'))) {
            end = i + 1;
            break;
        }
    }
    return decodeLoose(eml.left(end));
}

bool isHeaderLine(QByteArrayView line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i] > 0x20 && line[i] < 0x7F && line[i] != ':')
        ++i;
    if (i == 0)
        return false;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return i < line.size() && line[i] == ':';
}

bool isKnownHeader(QByteArrayView line)
{
    static const QList<QByteArray> names = {"from",     "to",          "cc",           "subject",
                                            "date",     "message-id",  "mime-version", "content-type",
                                            "received", "return-path", "sender",       "reply-to"};
    const QByteArray name = line.first(line.indexOf(':')).toByteArray().trimmed().toLower();
    return names.contains(name);
}

/// GMime ends the header block at the first line that is no header (an mbox "From " line,
/// a damaged name) and reads the rest, MIME headers included, as body. Such lines are
/// dropped here. Returns a null array when nothing was dropped, nullopt when no header is
/// left or, after dropping, none of the usual mail headers.
std::optional<QByteArray> cleanHeaderBlock(const QByteArray& eml)
{
    QByteArray out;
    bool dropped = false;
    bool keptAny = false;
    bool knownKept = false;
    bool lastKept = false;
    qsizetype pos = 0;
    while (pos < eml.size()) {
        const qsizetype newline = eml.indexOf('\n', pos);
        const qsizetype end = newline < 0 ? eml.size() : newline + 1;
        const QByteArrayView line(eml.constData() + pos, end - pos);
        QByteArrayView bare = line;
        while (!bare.isEmpty() && (bare.back() == '\n' || bare.back() == '\r'))
            bare.chop(1);
        if (bare.isEmpty())
            break; // end of the header block
        const bool continuation = bare.front() == ' ' || bare.front() == '\t';
        const bool keep = continuation ? lastKept : isHeaderLine(bare);
        if (keep) {
            if (dropped)
                out.append(line);
            keptAny = true;
            knownKept = knownKept || (!continuation && isKnownHeader(bare));
        } else if (!dropped) {
            dropped = true;
            out = eml.left(pos);
        }
        lastKept = keep;
        pos = end;
    }
    if (!keptAny || (dropped && !knownKept))
        return std::nullopt;
    if (!dropped)
        return QByteArray();
    out.append(QByteArrayView(eml).sliced(pos));
    return out;
}

/// Header fields longer than this go around GMime's parser: it grows its line buffer in small
/// steps per line, which is quadratic wherever realloc copies (ASan, other allocators).
constexpr qsizetype LongField = 16 * 1024;

/// The unstructured header fields of the header block longer than LongField, each replaced by a
/// short placeholder value in the input GMime parses; their raw values are decoded afterwards.
struct LongFields
{
    QByteArray input;         // null when nothing was replaced
    QList<QByteArray> values; // raw values (after the colon), in order
    QByteArray prefix;        // of the placeholders; found nowhere in the message itself

    QByteArray placeholder(qsizetype i) const { return prefix + QByteArray::number(i); }

    /// The decoded value GMime's placeholder stands for; `decoded` itself otherwise.
    QString resolve(const char* decoded) const
    {
        if (!decoded)
            return QString();
        const QByteArrayView v(decoded);
        if (values.isEmpty() || !v.startsWith(prefix))
            return QString::fromUtf8(v);
        bool ok = false;
        const qsizetype i = v.sliced(prefix.size()).toLongLong(&ok);
        if (!ok || i < 0 || i >= values.size())
            return QString::fromUtf8(v);
        GCharsPtr unfolded(g_mime_utils_header_unfold(values[i].constData()));
        GCharsPtr text(g_mime_utils_header_decode_text(parserOptions(), unfolded.get()));
        return QString::fromUtf8(text.get());
    }
};

LongFields takeLongFields(const QByteArray& eml)
{
    LongFields out;
    // Fields as (start, end of the name, end of the field incl. its continuation lines).
    struct Field
    {
        qsizetype start, colon, end;
    };
    QList<Field> fields;
    qsizetype pos = 0;
    while (pos < eml.size()) {
        const qsizetype newline = eml.indexOf('\n', pos);
        const qsizetype end = newline < 0 ? eml.size() : newline + 1;
        QByteArrayView bare(eml.constData() + pos, end - pos);
        while (!bare.isEmpty() && (bare.back() == '\n' || bare.back() == '\r'))
            bare.chop(1);
        if (bare.isEmpty())
            break;
        if ((bare.front() == ' ' || bare.front() == '\t') && !fields.isEmpty())
            fields.last().end = end;
        else if (isHeaderLine(bare))
            fields.append({pos, pos + bare.indexOf(':'), end});
        pos = end;
    }
    qsizetype done = 0;
    for (const Field& f : fields) {
        if (f.end - f.start <= LongField)
            continue;
        const QByteArray name = eml.mid(f.start, f.colon - f.start).trimmed();
        const QByteArray lower = name.toLower();
        if (lower != "subject" && isMappedHeader(lower))
            continue; // structured: GMime's own parsing matters more than its speed
        if (out.input.isNull()) {
            out.input.reserve(eml.size());
            // Random, so no header of the message itself can pass for a placeholder.
            do
                out.prefix = "mox-long-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + '-';
            while (eml.contains(out.prefix));
        }
        out.input.append(QByteArrayView(eml).sliced(done, f.start - done));
        out.input.append(name + ": " + out.placeholder(out.values.size()) + "\r\n");
        QByteArray value = eml.mid(f.colon + 1, f.end - f.colon - 1);
        while (value.endsWith('\n') || value.endsWith('\r'))
            value.chop(1);
        out.values.append(value);
        done = f.end;
    }
    if (!out.input.isNull())
        out.input.append(QByteArrayView(eml).sliced(done));
    return out;
}

/// Line-based encodings: the message's final line break lands in the decoded text.
bool isLineEncoding(GMimeContentEncoding encoding)
{
    return encoding != GMIME_CONTENT_ENCODING_BASE64 && encoding != GMIME_CONTENT_ENCODING_UUENCODE;
}

class PartWalker
{
public:
    PartWalker(MimeMessage& message, const QByteArray& source)
        : m_message(message)
        , m_source(source)
        , m_unixNewlines(!source.contains("\r\n"))
    {}

    /// openEnd: the part runs to the end of the message without its closing boundary.
    void walk(GMimeObject* object, int depth, bool inAlternative, bool inRelated, bool openEnd = false)
    {
        if (!object || depth > MaxDepth)
            return;
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            GMimeContentType* type = g_mime_object_get_content_type(object);
            const bool alternative = type && g_mime_content_type_is_type(type, "multipart", "alternative");
            const bool related = type && g_mime_content_type_is_type(type, "multipart", "related");
            const int n = g_mime_multipart_get_count(multipart);
            const char* boundary = g_mime_multipart_get_boundary(multipart);
            // Searched from the end, where a closing boundary usually stands; only where it matters.
            const bool unterminated = boundary && (depth == 0 || openEnd)
                                      && m_source.lastIndexOf(QByteArray("--" + QByteArray(boundary) + "--")) < 0;
            for (int i = 0; i < n; ++i)
                walk(g_mime_multipart_get_part(multipart, i), depth + 1, alternative, related,
                     unterminated && i == n - 1);
            if (n == 0 && !m_textSeen) {
                // No boundary found: everything landed in prologue or epilogue, the only text there is.
                QByteArray raw = g_mime_multipart_get_prologue(multipart);
                raw += g_mime_multipart_get_epilogue(multipart);
                if (!raw.trimmed().isEmpty()) {
                    m_message.text = normalizeNewlines(decodeLoose(raw)).trimmed();
                    m_textSeen = true;
                }
            }
        } else if (GMIME_IS_MESSAGE_PART(object)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
            // The forwarded mail as it came, with its own line ends.
            QByteArray data =
                inner ? objectBytes(GMIME_OBJECT(inner), m_unixNewlines ? unixFormatOptions() : formatOptions())
                      : QByteArray();
            if (openEnd)
                chopLineBreak(data);
            QString name = fromUtf8(g_mime_object_get_content_disposition_parameter(object, "filename"));
            if (name.isEmpty())
                name = fromUtf8(g_mime_object_get_content_type_parameter(object, "name"));
            if (name.isEmpty() && inner) {
                name = MimeBridge::safeFileName(fromUtf8(g_mime_message_get_subject(inner)));
                if (!name.isEmpty())
                    name += u".eml"_s;
            }
            addAttachment(object, name, "message/rfc822", std::move(data), inRelated);
        } else if (GMIME_IS_PART(object)) {
            addPart(GMIME_PART(object), depth == 0, inAlternative, inRelated, openEnd);
        }
    }

private:
    /// The line break before a closing boundary is no content; a part cut off at the end of the
    /// message loses its last line break the same way.
    void addPart(GMimePart* part, bool topLevel, bool inAlternative, bool inRelated, bool openEnd)
    {
        GMimeObject* object = GMIME_OBJECT(part);
        GMimeContentType* type = g_mime_object_get_content_type(object);
        GCharsPtr mimeType(type ? g_mime_content_type_get_mime_type(type) : nullptr);
        const QByteArray contentType = mimeType ? QByteArray(mimeType.get()).toLower() : "text/plain";
        const QString fileName = fromUtf8(g_mime_part_get_filename(part));
        const QByteArray disposition = QByteArray(g_mime_object_get_disposition(object)).toLower();
        const bool attached = disposition == "attachment" || !fileName.isEmpty();

        if (!attached && (contentType == "text/plain" || contentType == "text/html")) {
            const bool html = contentType == "text/html";
            bool& seen = html ? m_htmlSeen : m_textSeen;
            if (seen && inAlternative)
                return; // another rendering of a body we already have
            QByteArray used;
            QByteArray raw = decodedContent(part);
            if (openEnd && isLineEncoding(g_mime_part_get_content_encoding(part)))
                chopLineBreak(raw);
            const char* charset = g_mime_object_get_content_type_parameter(object, "charset");
            // Once only: a second pass would take the CR of a CR CR LF too.
            const bool asBytes = MimeBytes::newlinesAsBytes(charset);
            if (asBytes)
                MimeBytes::normalizeNewlines(raw);
            QString text = decodeBody(raw, charset, &used);
            if (!asBytes)
                text = normalizeNewlines(std::move(text));
            // A lone body ends with the message's own final line break.
            if (topLevel && isLineEncoding(g_mime_part_get_content_encoding(part)) && text.endsWith(u'\n'))
                text.chop(1);
            if (!seen) {
                (html ? m_message.html : m_message.text) = text;
                if (!html || !m_textSeen)
                    m_message.charset = used;
                seen = true;
                return;
            }
            if (!html) {
                // Some mailers split one text around inline images: keep it all.
                m_message.text += u'\n' + text;
                return;
            }
            // A second HTML body outside an alternative is kept as an attachment.
        }
        QByteArray data = decodedContent(part);
        if (openEnd && isLineEncoding(g_mime_part_get_content_encoding(part)))
            chopLineBreak(data);
        addAttachment(object, fileName, contentType, std::move(data), inRelated);
    }

    void addAttachment(GMimeObject* object, const QString& rawName, const QByteArray& contentType, QByteArray data,
                       bool inRelated)
    {
        MimeAttachment att;
        att.contentType = contentType;
        att.contentId = QByteArray(g_mime_object_get_content_id(object)).trimmed();
        const QByteArray disposition = QByteArray(g_mime_object_get_disposition(object)).toLower();
        att.isInline = disposition == "inline" || (disposition.isEmpty() && inRelated && !att.contentId.isEmpty());
        att.fileName = MimeBridge::safeFileName(rawName);
        if (att.fileName.isEmpty())
            att.fileName = generatedName(int(m_message.attachments.size()) + 1, contentType);
        att.data = std::move(data);
        m_message.attachments.append(std::move(att));
    }

    MimeMessage& m_message;
    const QByteArray& m_source;
    const bool m_unixNewlines;
    bool m_textSeen = false;
    bool m_htmlSeen = false;
};

// A header value goes out on one line: CR or LF in it would start a header of its own.
QByteArray oneLine(const QString& value)
{
    QString v = value;
    for (QChar& c : v)
        if (c == u'\r' || c == u'\n')
            c = u' ';
    return v.toUtf8();
}

/// GMime drops white space at the ends of a header value; encoded words keep it. A long subject
/// is encoded here too: GMime's encoder takes many small allocations per word.
void setSubject(GMimeMessage* message, const QByteArray& subject)
{
    const bool own = subject.size() > LongField || subject.trimmed() != subject;
    g_mime_message_set_subject(message, own ? "" : subject.constData(), nullptr);
    if (!own)
        return;
    GMimeHeader* header =
        g_mime_header_list_get_header(g_mime_object_get_header_list(GMIME_OBJECT(message)), "Subject");
    if (!header)
        return;
    // Base64 words of at most 45 bytes, never splitting a UTF-8 sequence, one per folded line.
    QByteArray raw;
    qsizetype pos = 0;
    while (pos < subject.size()) {
        qsizetype end = std::min(subject.size(), pos + 45);
        while (end < subject.size() && end > pos + 1 && (quint8(subject[end]) & 0xC0) == 0x80)
            --end;
        raw += (raw.isEmpty() ? " " : "\n ") + ("=?utf-8?b?" + subject.mid(pos, end - pos).toBase64() + "?=");
        pos = end;
    }
    raw += '\n';
    g_mime_header_set_raw_value(header, raw.constData());
}

bool validHeaderName(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    for (char c : name)
        if (c <= 0x20 || c >= 0x7F || c == ':')
            return false;
    return true;
}

/// The message encodes its whole address header anew on every change of the list, so mailboxes added
/// one by one cost quadratic time: the list is built apart and attached in one change.
void addMailboxes(GMimeMessage* message, GMimeAddressType type, const QList<MimeAddress>& list)
{
    GObjectPtr<InternetAddressList> built(internet_address_list_new());
    for (const MimeAddress& a : list) {
        if (a.address.trimmed().isEmpty() && a.name.trimmed().isEmpty())
            continue;
        GObjectPtr<InternetAddress> mailbox(internet_address_mailbox_new(oneLine(a.name.trimmed()).constData(),
                                                                         oneLine(a.address.trimmed()).constData()));
        internet_address_list_add(built.get(), mailbox.get());
    }
    if (internet_address_list_length(built.get()) > 0)
        internet_address_list_append(g_mime_message_get_addresses(message, type), built.get());
}

/// topLevel: the message is this one part, and GMime ends it with a line break of its own.
GObjectPtr<GMimeObject> textPart(const char* subtype, const QString& text, const QByteArray& preferredCharset,
                                 bool topLevel)
{
    QString body = text;
    body.replace(u"\r\n"_s, u"\n"_s); // GMime writes CR LF itself
    const QByteArray charset = GMimeCodec::bodyCharset(body, preferredCharset);
    QByteArray bytes = convert(body.toUtf8(), iconvName(charset), "UTF-8").value_or(body.toUtf8());
    GMimeContentEncoding encoding =
        g_mime_utils_best_encoding(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
    if (encoding != GMIME_CONTENT_ENCODING_7BIT)
        encoding = GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE; // readable, and exact for any text
    if (topLevel && bytes.endsWith('\n'))
        bytes.append('\n'); // parse() takes the final line break back off
    GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype);
    g_mime_text_part_set_charset(part, charset.constData());
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
    GObjectPtr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(GMIME_PART(part), content.get());
    g_mime_part_set_content_encoding(GMIME_PART(part), encoding);
    return GObjectPtr<GMimeObject>(GMIME_OBJECT(part));
}

QByteArray contentTypeFor(const MimeAttachment& att)
{
    const QByteArray given = att.contentType.split(';').first().trimmed().toLower();
    const qsizetype slash = given.indexOf('/');
    const bool token = std::all_of(given.begin(), given.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || QByteArrayView("!#$&-^_.+/").contains(c);
    });
    if (token && slash > 0 && slash < given.size() - 1 && given.count('/') == 1)
        return given;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(att.fileName, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault())
        return type.name().toLatin1();
    return "application/octet-stream";
}

GObjectPtr<GMimeObject> attachmentPart(const MimeAttachment& att, int number)
{
    QByteArray type = contentTypeFor(att);
    QString name = MimeBridge::safeFileName(att.fileName);
    if (name.isEmpty())
        name = generatedName(number, type);
    const QByteArray utf8Name = name.toUtf8();
    GMimeObject* object = nullptr;
    if (type == "message/rfc822") {
        GObjectPtr<GMimeStream> stream(
            g_mime_stream_mem_new_with_buffer(att.data.constData(), size_t(att.data.size())));
        GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
        GObjectPtr<GMimeMessage> inner(g_mime_parser_construct_message(parser.get(), parserOptions()));
        if (inner) {
            object = GMIME_OBJECT(g_mime_message_part_new_with_message("rfc822", inner.get()));
            g_mime_object_set_content_type_parameter(object, "name", utf8Name.constData());
            g_mime_object_set_disposition(object, att.isInline ? "inline" : "attachment");
            g_mime_object_set_content_disposition_parameter(object, "filename", utf8Name.constData());
        } else {
            type = "application/octet-stream"; // not a message after all: carry the bytes as they are
        }
    }
    if (!object) {
        const qsizetype slash = type.indexOf('/');
        GMimePart* part = g_mime_part_new_with_type(type.left(slash).constData(), type.mid(slash + 1).constData());
        GObjectPtr<GMimeStream> stream(
            g_mime_stream_mem_new_with_buffer(att.data.constData(), size_t(att.data.size())));
        GObjectPtr<GMimeDataWrapper> content(
            g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
        g_mime_part_set_content(part, content.get());
        // Base64 keeps the bytes exact, whatever their line ends.
        g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
        object = GMIME_OBJECT(part);
        g_mime_object_set_disposition(object, att.isInline ? "inline" : "attachment");
        g_mime_part_set_filename(part, utf8Name.constData());
    }
    const QByteArray cid = att.contentId.trimmed();
    if (!cid.isEmpty())
        g_mime_object_set_content_id(object, oneLine(QString::fromUtf8(cid)).constData());
    return GObjectPtr<GMimeObject>(object);
}

/// A multipart of the subtype holding `first`, then the message's attachments at the indexes given.
GObjectPtr<GMimeObject> multipartOf(const char* subtype, GMimeObject* first, const MimeMessage& m,
                                    const QList<int>& attachments, const char* typeParameter = nullptr)
{
    GMimeMultipart* multipart = g_mime_multipart_new_with_subtype(subtype);
    if (typeParameter)
        g_mime_object_set_content_type_parameter(GMIME_OBJECT(multipart), "type", typeParameter);
    // The multipart takes a reference of its own on each part.
    g_mime_multipart_add(multipart, first);
    for (int i : attachments)
        g_mime_multipart_add(multipart, attachmentPart(m.attachments.at(i), i + 1).get());
    return GObjectPtr<GMimeObject>(GMIME_OBJECT(multipart));
}

GDateTimePtr toGDateTime(const QDateTime& wallClock)
{
    const QDate d = wallClock.date();
    const QTime t = wallClock.time();
    // The machine's offset at that wall-clock moment; a moment skipped by a clock change
    // has none, so it takes the offset the same fields have as UTC.
    const QDateTime local(d, t, Qt::LocalTime);
    const int offset = local.isValid() ? local.offsetFromUtc() : QDateTime(d, t, Qt::UTC).toLocalTime().offsetFromUtc();
    const GTimeZonePtr zone(g_time_zone_new_offset(offset));
    return GDateTimePtr(g_date_time_new(zone.get(), d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()));
}

QDateTime fromGDateTime(GDateTime* dt)
{
    if (!dt)
        return {};
    return LocalClock::fromSecsSinceEpoch(g_date_time_to_unix(dt));
}

QByteArray oneCharset(const QByteArray& charset)
{
    QByteArray c = charset.trimmed().toLower();
    if (c == "utf8")
        c = "utf-8";
    if (c == "latin1" || c == "iso8859-1" || c == "iso_8859-1")
        c = "iso-8859-1";
    if (c == "cp1252")
        c = "windows-1252";
    return c;
}

} // namespace

namespace GMimeCodec {

QByteArray bodyCharset(const QString& text, const QByteArray& preferred)
{
    const QByteArray p = oneCharset(preferred);
    if (p.isEmpty() || p == "utf-8")
        return "utf-8";
    const QByteArray utf8 = text.toUtf8();
    // A charset that turns plain ASCII into something else (UTF-16, EBCDIC) has no place in a mail body.
    const auto probe = convert("Aa0 =\n", iconvName(p), "UTF-8");
    if (probe && *probe == "Aa0 =\n" && convert(utf8, iconvName(p), "UTF-8"))
        return p;
    if (p == "us-ascii" || p == "iso-8859-1" || p == "iso-8859-15" || p == "windows-1252") {
        for (const char* candidate : {"iso-8859-1", "windows-1252"})
            if (convert(utf8, iconvName(candidate), "UTF-8"))
                return candidate;
    }
    return "utf-8";
}

QString decodeHeaderText(const QString& text)
{
    ensureInit();
    const QByteArray raw = text.toUtf8();
    GCharsPtr unfolded(g_mime_utils_header_unfold(raw.constData()));
    GCharsPtr decoded(g_mime_utils_header_decode_text(parserOptions(), unfolded.get()));
    return decoded ? QString::fromUtf8(decoded.get()) : text;
}

DvResult<MimeMessage> parse(const QByteArray& eml, MimeBridge::SourceTracking tracking,
                            MimeBridge::UnstoredHeaders unstored)
{
    const bool allHeaders = unstored == MimeBridge::UnstoredHeaders::Read;
    ensureInit();
    // Looked at in place: trimming a mail that ends in a line break would copy it whole.
    if (QByteArrayView(eml).trimmed().isEmpty())
        return std::unexpected(MimeBridge::conversionFailed(u"leere Nachricht"_s));

    const std::optional<QByteArray> cleaned = cleanHeaderBlock(eml);
    if (!cleaned)
        return std::unexpected(MimeBridge::conversionFailed(u"keine Nachricht"_s));
    const QByteArray& input = cleaned->isNull() ? eml : *cleaned;
    const LongFields longFields = takeLongFields(input);
    const QByteArray& parsed = longFields.input.isNull() ? input : longFields.input;
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(parsed.constData(), size_t(parsed.size())));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), parserOptions()));
    if (!message)
        return std::unexpected(MimeBridge::conversionFailed(u"keine Nachricht"_s));
    GMimeObject* object = GMIME_OBJECT(message.get());

    MimeMessage result;
    result.subject = longFields.resolve(g_mime_message_get_subject(message.get()));
    const QList<MimeAddress> from = addresses(g_mime_message_get_from(message.get()));
    if (!from.isEmpty())
        result.from = from.first();
    else if (const QList<MimeAddress> sender = addresses(g_mime_message_get_sender(message.get())); !sender.isEmpty())
        result.from = sender.first();
    else if (const char* raw = g_mime_object_get_header(object, "From"))
        result.from = looseMailbox(raw).value_or(MimeAddress{}); // keep what the broken line still says
    result.to = addresses(g_mime_message_get_to(message.get()));
    result.cc = addresses(g_mime_message_get_cc(message.get()));
    result.bcc = addresses(g_mime_message_get_bcc(message.get()));
    if (allHeaders)
        result.replyTo = addresses(g_mime_message_get_reply_to(message.get()));
    result.date = fromGDateTime(g_mime_message_get_date(message.get()));
    result.messageId = fromUtf8(g_mime_message_get_message_id(message.get()));
    result.priority = priorityOf(object);
    result.readReceipt = g_mime_object_get_header(object, "Disposition-Notification-To") != nullptr;
    result.deliveryReceipt = g_mime_object_get_header(object, "Return-Receipt-To") != nullptr;

    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    const int headerCount = headers ? g_mime_header_list_get_count(headers) : 0;
    bool recognised = false;
    for (int i = 0; i < headerCount; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
        const QByteArray name = QByteArray(g_mime_header_get_name(header));
        if (!validHeaderName(name))
            continue;
        recognised = true;
        if (!allHeaders)
            break; // a mail after all; the values of the rest are not asked for
        if (isMappedHeader(name.toLower()))
            continue;
        result.otherHeaders.append({name, longFields.resolve(g_mime_header_get_value(header)).trimmed()});
    }
    // Without a single well-formed header line this is not a mail (binary data, a random file).
    if (!recognised)
        return std::unexpected(MimeBridge::conversionFailed(u"keine Nachricht"_s));

    PartWalker(result, input).walk(g_mime_message_get_mime_part(message.get()), 0, false, false);

    result.rawHeaders = headerBlock(eml);
    result.source = eml;
    if (tracking == MimeBridge::SourceTracking::Fingerprint)
        result.markSourceCurrent();
    return result;
}

QByteArray build(const MimeMessage& m)
{
    if (m.isSourceCurrent())
        return m.source;
    ensureInit();

    GObjectPtr<GMimeMessage> message(g_mime_message_new(TRUE));
    GMimeObject* object = GMIME_OBJECT(message.get());
    if (!m.from.address.trimmed().isEmpty() || !m.from.name.trimmed().isEmpty())
        addMailboxes(message.get(), GMIME_ADDRESS_TYPE_FROM, {m.from});
    addMailboxes(message.get(), GMIME_ADDRESS_TYPE_REPLY_TO, m.replyTo);
    addMailboxes(message.get(), GMIME_ADDRESS_TYPE_TO, m.to);
    addMailboxes(message.get(), GMIME_ADDRESS_TYPE_CC, m.cc);
    addMailboxes(message.get(), GMIME_ADDRESS_TYPE_BCC, m.bcc);
    setSubject(message.get(), oneLine(m.subject));
    if (m.date.date().isValid() && m.date.time().isValid()) {
        if (const GDateTimePtr date = toGDateTime(m.date))
            g_mime_message_set_date(message.get(), date.get());
    }
    QByteArray messageId = oneLine(m.messageId).trimmed();
    if (messageId.startsWith('<') && messageId.endsWith('>'))
        messageId = messageId.mid(1, messageId.size() - 2);
    if (messageId.isEmpty()) {
        QByteArray host = QSysInfo::machineHostName().toLatin1();
        if (host.isEmpty())
            host = "localhost";
        GCharsPtr generated(g_mime_utils_generate_message_id(host.constData()));
        messageId = generated.get();
    }
    g_mime_message_set_message_id(message.get(), messageId.constData());

    if (m.priority == MimePriority::High) {
        g_mime_object_set_header(object, "X-Priority", "1 (Highest)", nullptr);
        g_mime_object_set_header(object, "Importance", "high", nullptr);
    } else if (m.priority == MimePriority::Low) {
        g_mime_object_set_header(object, "X-Priority", "5 (Lowest)", nullptr);
        g_mime_object_set_header(object, "Importance", "low", nullptr);
    }
    InternetAddressList* fromList = g_mime_message_get_from(message.get());
    if ((m.readReceipt || m.deliveryReceipt) && internet_address_list_length(fromList) > 0) {
        GCharsPtr notify(internet_address_list_to_string(fromList, formatOptions(), TRUE));
        if (m.readReceipt)
            g_mime_object_set_header(object, "Disposition-Notification-To", notify.get(), nullptr);
        if (m.deliveryReceipt)
            g_mime_object_set_header(object, "Return-Receipt-To", notify.get(), nullptr);
    }
    for (const MimeHeader& h : m.otherHeaders) {
        if (!validHeaderName(h.name) || isMappedHeader(h.name.toLower()))
            continue;
        g_mime_object_append_header(object, h.name.constData(), oneLine(h.value).constData(), nullptr);
    }

    const bool hasHtml = !m.html.isEmpty();
    const bool hasText = !m.text.isEmpty() || !hasHtml;
    QList<int> related;
    QList<int> mixed;
    for (int i = 0; i < m.attachments.size(); ++i) {
        const MimeAttachment& att = m.attachments.at(i);
        (hasHtml && att.isInline && !att.contentId.trimmed().isEmpty() ? related : mixed).append(i);
    }

    GObjectPtr<GMimeObject> htmlNode;
    if (hasHtml) {
        htmlNode = textPart("html", m.html, m.charset, !hasText && related.isEmpty() && mixed.isEmpty());
        if (!related.isEmpty())
            htmlNode = multipartOf("related", htmlNode.get(), m, related, "text/html");
    }
    GObjectPtr<GMimeObject> body;
    if (hasText && hasHtml) {
        const GObjectPtr<GMimeObject> plain = textPart("plain", m.text, m.charset, false);
        body = multipartOf("alternative", plain.get(), m, {});
        g_mime_multipart_add(GMIME_MULTIPART(body.get()), htmlNode.get());
    } else if (hasHtml) {
        body = std::move(htmlNode);
    } else {
        body = textPart("plain", m.text, m.charset, mixed.isEmpty());
    }
    if (!mixed.isEmpty())
        body = multipartOf("mixed", body.get(), m, mixed);
    g_mime_message_set_mime_part(message.get(), body.get());
    g_mime_object_set_header(object, "MIME-Version", "1.0", nullptr);
    return objectBytes(object);
}

} // namespace GMimeCodec

const MimeCodecCalls* GMimeCodecCalls()
{
    static const MimeCodecCalls calls{&GMimeCodec::parse, &GMimeCodec::build, &GMimeCodec::decodeHeaderText,
                                      &GMimeCodec::bodyCharset, &GMimeParseMessageIdList};
    return &calls;
}

extern "C" Q_DECL_EXPORT const void* moxdeskMimeCodec(int version)
{
    return version == MimeCodecCalls::kVersion ? GMimeCodecCalls() : nullptr;
}
