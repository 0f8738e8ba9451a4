#include "mailarchive/mailarcmarking.h"

#include "common/mailarcdescriptors.h"
#include "common/pathtext.h"
#include "platform/core/errorlogport.h"
#include "platform/fs/filesystem.h"
#include "platform/fs/realpath.h"
#include "platform/text/htmltext.h"
#include "reports/htmlescape.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

QString HtmlToTextMailArchive(const QString& text)
{
    // One pass: what one reference gives is never read again ("&amp;lt;" stays "&lt;").
    QString t;
    t.reserve(text.size());
    // No step in the loop header: each branch must move i past what it consumed, or the loop never
    // ends. "a<br>&nbsp;b" gives "a", CR LF, a blank and "b".
    for (qsizetype i = 0; i < text.size();) {
        const QStringView rest = QStringView(text).sliced(i);
        if (rest.startsWith(u"<BR>", Qt::CaseInsensitive)) {
            t += u"\r\n";
            i += 4;
        } else if (rest.startsWith(u"&nbsp;")) {
            // TextToHtml writes every blank so.
            t += u' ';
            i += 6;
        } else if (!HtmlText::readReference(text, i, t)) {
            // An "&" that starts no readable reference lands here too and is kept as it is.
            t += text[i++];
        }
    }
    return t;
}

MailArcMarking LoadMailArcMarking(const QString& folder)
{
    MailArcMarking m;
    m.kind = GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)).kind;
    const auto values = ReadMailArcDescriptor(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder));
    // A bool in place of the name ends the load with only kind filled in.
    if (values[0].typeId() == QMetaType::Bool)
        return m;
    // fileName() is empty for a path ending in a separator, hence the trimming. The folder's own
    // name replaces an empty display name or full path, but not an empty dirName.
    const QString own = QFileInfo(RemoveBackslash(folder)).fileName();
    m.displayName = values[0].toString().isEmpty() ? own : values[0].toString();
    m.fullPath = values[1].toString().isEmpty() ? own : values[1].toString();
    m.dirName = values[4].toString();
    m.comment = HtmlToTextMailArchive(values[2].toString());
    m.copyright = HtmlToTextMailArchive(values[3].toString());
    return m;
}

DvResult<void> ApplyMailArcMarking(const QString& folder, int kind, const MailArcMarking& texts)
{
    MailArcDescriptorValues v;
    v.displayName = texts.displayName;
    v.fullPath = texts.fullPath;
    v.dirName = texts.dirName;
    v.commentHtml = TextToHtml(texts.comment, true);
    v.copyrightHtml = TextToHtml(texts.copyright, true);
    // An Address folder is written with kind None; other kinds pass unchanged.
    return WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder),
                                      kind == MailArcFolder::Address ? MailArcFolder::None : kind, v, true);
}

// error is set only on failure, so callers must initialise it. A successful list holds at least
// the page and its descriptor.
QList<MailComponent> ListMailComponents(const QString& folder, const QString& page, MailComponentsError* error)
{
    QList<MailComponent> items;
    if (!GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder)).IsMailArc) {
        if (error)
            *error = MailComponentsError::NotAMailArchive;
        return items;
    }
    const QString base = AddBackslash(folder);
    const QString pagePath = base + page;
    const auto parts = ReadMailArcEntryComponents(pagePath);
    const QString descriptor = EntryDescriptorPath(pagePath);
    if (!QFileInfo(pagePath).isFile() || !QFileInfo(descriptor).isFile()) {
        if (error)
            *error = MailComponentsError::NotAnEntry;
        return items;
    }
    const QString root = QDir(folder).canonicalPath();
    // A stored name becomes a path only when it stays inside the entry's folder.
    auto add = [&](const QString& stored, const QString& key, bool checked) {
        if (stored.isEmpty())
            return;
        // With folder "/a/b", the stored name "..\x.eml" becomes "/a/x.eml" and is refused. The
        // slash added to each prefix keeps "/a/bc" from passing as "/a/b".
        const QString path = QDir::cleanPath(base + QString(stored).replace(u'\\', u'/'));
        // Through a folder that is a link it would copy what lies elsewhere.
        if ((!path.startsWith(root + u'/') && !path.startsWith(QDir::cleanPath(base) + u'/'))
            || !RealPath::isWithin(QFileInfo(path).path(), folder)) {
            WriteErrorLog(descriptor, 75, stored, 0);
            return;
        }
        items << MailComponent{path, key, checked};
    };
    // Unchecked, so CopyMailArcParts skips these two unless the caller ticks them.
    items << MailComponent{pagePath, u"FSX"_s, false};
    items << MailComponent{descriptor, u"FS6"_s, false};
    add(parts[0].toString(), u"FS0"_s, true);
    add(parts[1].toString(), u"FS1"_s, true);
    add(parts[2].toString(), u"FS2"_s, true);
    add(parts[7].toString(), u"FS7"_s, true);
    for (const QString& a : SplitAttachmentList(parts[3].toString()))
        add(a, u"FS3"_s, true);
    return items;
}

// Sub-folders are flattened to bare file names. A failed copy doesn't stop the rest; it shows only
// as a count below the number of checked items.
int CopyMailArcParts(const QList<MailComponent>& items, const QString& destination)
{
    int copied = 0;
    const QString dest = AddBackslash(destination);
    for (const MailComponent& c : items) {
        if (!c.checked)
            continue;
        if (FileSystem::CopyFile(c.path, dest + QFileInfo(c.path).fileName(), true))
            ++copied;
    }
    return copied;
}
