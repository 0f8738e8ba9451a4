#include "serverinfo/rndfile.h"

#include "platform/fs/fileio.h"
#include "platform/text/cp1252.h"

using namespace Qt::StringLiterals;

namespace RndFile {

Content parse(const QByteArray& bytes)
{
    const QString text = Cp1252::decode(bytes);
    const qsizetype lf = text.indexOf(u'\n');
    QString first = lf < 0 ? text : text.left(lf);
    if (first.endsWith(u'\r'))
        first.chop(1);
    qsizetype start = 0;
    while (start < first.size() && first[start] == u' ')
        ++start;
    Content c;
    if (start < first.size() && first[start] == u';') {
        c.description = first.mid(start + 1);
        c.addresses = lf < 0 ? QString() : text.mid(lf + 1);
    } else {
        // Not a description: the first line belongs to the addresses, kept byte for byte.
        c.addresses = text;
    }
    return c;
}

QString TrimBlanks(const QString& text)
{
    qsizetype a = 0, b = text.size();
    while (a < b && text[a] == u' ')
        ++a;
    while (b > a && text[b - 1] == u' ')
        --b;
    return text.mid(a, b - a);
}

QByteArray compose(const QString& description, const QString& addresses)
{
    QString d = TrimBlanks(description);
    // The description is one line; a pasted line break must not start a line of its own.
    d.replace(u'\r', u' ').replace(u'\n', u' ');
    QByteArray out;
    if (!d.isEmpty())
        out = ";" + Cp1252::encode(d) + "\r\n";
    out += Cp1252::encode(addresses);
    return out;
}

DvResult<Content> read(const QString& path)
{
    auto bytes = FileIo::readAll(path);
    if (!bytes)
        return std::unexpected(bytes.error());
    if (!*bytes)
        return fail(53, u"Datei nicht gefunden"_s);
    return parse(**bytes);
}

DvResult<void> write(const QString& path, const QString& description, const QString& addresses)
{
    return FileIo::writeAtomic(path, compose(description, addresses));
}

} // namespace RndFile
