#pragma once

#include "platform/core/dverror.h"

#include <QList>
#include <QString>

// What the folder-marking and component-copy dialogs do, without their windows.

/** Undoes TextToHtml(text, true) for the texts a descriptor stores: every reference read, in one pass. */
QString HtmlToTextMailArchive(const QString& text);

/** A folder's mark and texts as the marking dialog shows them when it opens. */
struct MailArcMarking
{
    int kind = 0; ///< 0 unmarked, 1 root, 2 sub, 3 data, 4 address archive
    QString displayName;
    QString fullPath;
    QString dirName;
    QString comment;   ///< plain text
    QString copyright; ///< plain text
};

/** Reads the folder's kind and descriptor; an empty display name or path shows the folder's own name. */
MailArcMarking LoadMailArcMarking(const QString& folder);

/** Replaces the folder's mark: kind 0 (or any kind but 1 to 3) leaves it unmarked. */
[[nodiscard]] DvResult<void> ApplyMailArcMarking(const QString& folder, int kind, const MailArcMarking& texts);

/** One file of an exported entry, as the component list shows it. */
struct MailComponent
{
    QString path; ///< full path
    QString
        key; ///< "FSX" page, "FS6" descriptor, "FS0" main part, "FS1" EML, "FS2" SMTP, "FS7" comment, "FS3" attachment
    bool checked = true;
};

/** Why an entry's components cannot be listed. */
enum class MailComponentsError
{
    NotAnEntry,     ///< "Die ausgewählte Datei ist keine archivierte Nachricht." ("Auswahlfehler")
    NotAMailArchive ///< "Das aktuelle Verzeichnis ist kein Mailarchiv." ("Falsches Verzeichnis")
};

/**
 * The files of the entry page `page` in `folder`, from its descriptor. A descriptor path that would
 * lead outside the folder is left out (and logged).
 */
QList<MailComponent> ListMailComponents(const QString& folder, const QString& page, MailComponentsError* error);

/** Copies the checked files, in order, into destination under their own names; failures are skipped. Returns
 *  the number copied. */
int CopyMailArcParts(const QList<MailComponent>& items, const QString& destination);
