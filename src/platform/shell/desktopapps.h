#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/** @brief A desktop entry (.desktop file) of an application. */
struct DesktopApp
{
    QString id;   ///< "org.gnome.TextEditor.desktop"
    QString name; ///< the German name where the entry has one
    QString exec;
    QStringList mimeTypes;
    QStringList categories;
    bool terminal = false; ///< runs in a terminal, which a detached start does not give it

    /** True when its Exec line takes a file or address (%f %F %u %U), so it can open one. */
    bool takesFile() const;
};

/** The applications of the XDG folders ($XDG_DATA_HOME, then $XDG_DATA_DIRS, "applications" below each). */
namespace DesktopApps {

/** Parses one desktop entry; nullopt for hidden, NoDisplay or non-application entries. */
std::optional<DesktopApp> parse(const QString& id, const QByteArray& content);

/** Every application, by name, each id once (the user's entry hides the system's of the same id). */
QList<DesktopApp> all();

/** The applications whose MimeType lists the type or a type it derives from (an e-mail is text), by name. */
QList<DesktopApp> forMimeType(const QString& mimeType);

/** The Exec line as an argument vector for the file: %f %F %u %U become it, %% a "%", other codes go. */
QStringList command(const QString& exec, const QString& file);

/**
 * A text editor of the desktop as the start of a command, the file to be appended: the first known
 * editor on the PATH, else the first application of the category TextEditor that takes a file and
 * needs no terminal; empty when there is none.
 */
QStringList textEditorCommand();

} // namespace DesktopApps
