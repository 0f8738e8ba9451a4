/*
 * Finds installed applications by reading desktop entries, and turns their Exec lines into
 * argument lists. all() walks the standard application folders and hands each file to parse(),
 * which turns it down or gives a DesktopApp. forMimeType() filters that list, and
 * textEditorCommand() falls back on it when no editor it knows by name is installed. Nothing is
 * cached, so each call to all() reads the folders again. command() works apart from the search: it
 * puts a file into an Exec line.
 */
#include "platform/shell/desktopapps.h"

#include "platform/shell/processlauncher.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMimeDatabase>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace {

bool isFileCode(QStringView code) { return code == u"f" || code == u"F" || code == u"u" || code == u"U"; }

// Stable, so names that differ only in case keep the order in which the folders gave them.
void sortByName(QList<DesktopApp>& apps)
{
    std::stable_sort(apps.begin(), apps.end(), [](const DesktopApp& a, const DesktopApp& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
}

} // namespace

// Steps over both characters of a code, so in "a%%f" the f is not taken for one and the result is
// false. A lone "%" at the end is never looked past.
bool DesktopApp::takesFile() const
{
    for (qsizetype i = 0; i + 1 < exec.size(); ++i) {
        if (exec.at(i) != u'%')
            continue;
        if (isFileCode(QStringView(exec).mid(i + 1, 1)))
            return true;
        ++i; // "%%" is a percent sign, not a code
    }
    return false;
}

namespace DesktopApps {

// Gives nothing for entries that are hidden, of another type, or left without a name or Exec. A
// missing Type key is accepted, and a repeated key takes its last value.
std::optional<DesktopApp> parse(const QString& id, const QByteArray& content)
{
    DesktopApp app;
    app.id = id;
    QString nameDe, nameDeDe;
    bool inEntry = false;
    for (const QByteArray& raw : content.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Other groups, such as extra actions, can have their own Name and Exec, which would
        // otherwise overwrite the main ones.
        if (line.startsWith(u'[')) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry || line.startsWith(u'#'))
            continue;
        // Only the first "=" splits, so "Exec=env A=1 app" keeps "env A=1 app" whole.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QStringLiteral("Type") && value != QStringLiteral("Application"))
            return std::nullopt;
        if ((key == QStringLiteral("NoDisplay") || key == QStringLiteral("Hidden")) && value == QStringLiteral("true"))
            return std::nullopt;
        if (key == QStringLiteral("Name"))
            app.name = value;
        else if (key == QStringLiteral("Name[de]"))
            nameDe = value;
        else if (key == QStringLiteral("Name[de_DE]"))
            nameDeDe = value;
        else if (key == QStringLiteral("Exec"))
            app.exec = value;
        else if (key == QStringLiteral("MimeType"))
            app.mimeTypes = value.split(u';', Qt::SkipEmptyParts);
        else if (key == QStringLiteral("Categories"))
            app.categories = value.split(u';', Qt::SkipEmptyParts);
        else if (key == QStringLiteral("Terminal"))
            app.terminal = value == QStringLiteral("true");
    }
    // Chosen after the loop, so the order of the Name lines in the file does not matter.
    if (!nameDeDe.isEmpty())
        app.name = nameDeDe;
    else if (!nameDe.isEmpty())
        app.name = nameDe;
    if (app.exec.isEmpty() || app.name.isEmpty())
        return std::nullopt;
    return app;
}

QList<DesktopApp> all()
{
    QList<DesktopApp> apps;
    QSet<QString> seen;
    // The user's folder first: its entries hide the system's of the same id.
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The id includes subfolders: "tools/edit.desktop" becomes "tools-edit.desktop".
            const QString id = QDir(folder).relativeFilePath(path).replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            // Marked before the file is read, so a user's entry with Hidden=true also keeps out
            // the system's entry of that id.
            seen.insert(id);
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
                continue;
            if (const auto app = parse(id, file.readAll()))
                apps.append(*app);
        }
    }
    sortByName(apps);
    return apps;
}

QList<DesktopApp> forMimeType(const QString& mimeType)
{
    // The name as given stays in the list, so a type the MIME database does not know can still
    // match exactly.
    QStringList types{mimeType};
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    // With the ancestors, a program that lists only text/plain is also found for text/x-csrc.
    if (type.isValid())
        types << type.name() << type.aliases() << type.allAncestors();
    QList<DesktopApp> apps = all();
    apps.removeIf([&](const DesktopApp& app) {
        return std::none_of(types.cbegin(), types.cend(), [&](const QString& t) { return app.mimeTypes.contains(t); });
    });
    return apps;
}

// Splits before it fills in the file, so a path with spaces stays one argument: "view --open=%f
// %i" with "/tmp/a b" gives "view" and "--open=/tmp/a b".
QStringList command(const QString& exec, const QString& file)
{
    QStringList out;
    for (const QString& argument : ProcessLauncher::splitCommand(exec)) {
        if (argument.size() == 2 && argument.at(0) == u'%' && isFileCode(QStringView(argument).mid(1))) {
            out << file;
            continue;
        }
        QString text;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            // A "%" that ends the argument has no code after it and is kept as text.
            if (argument.at(i) == u'%' && i + 1 < argument.size()) {
                const QChar code = argument.at(++i);
                if (code == u'%')
                    text += u'%';
                else if (isFileCode(QStringView(&code, 1)))
                    text += file;
                continue; // other field codes are dropped
            }
            text += argument.at(i);
        }
        // An argument made up only of dropped codes, such as "%i", must not reach the program as
        // an empty string.
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

// Returns the command without the file, which the caller appends, or an empty list when no editor
// is found.
QStringList textEditorCommand()
{
    for (const char* name :
         {"gnome-text-editor", "gedit", "kate", "mousepad", "pluma", "featherpad", "xed", "leafpad", "kwrite"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return {found};
    }
    for (const DesktopApp& app : all()) {
        if (!app.categories.contains(QStringLiteral("TextEditor")) || !app.takesFile() || app.terminal)
            continue;
        // The file goes at the end: only an entry whose codes stand alone as arguments fits that.
        QStringList start;
        bool fits = true;
        for (const QString& argument : ProcessLauncher::splitCommand(app.exec)) {
            if (argument.size() == 2 && argument.at(0) == u'%')
                continue;
            // "edit --new %f" leaves "edit --new", but "edit --file=%f" is rejected because its
            // path belongs inside an argument.
            fits = fits && !argument.contains(u'%');
            start << argument;
        }
        if (fits && !start.isEmpty() && !QStandardPaths::findExecutable(start.first()).isEmpty())
            return start;
    }
    return {};
}

} // namespace DesktopApps
