#pragma once

#include <QString>
#include <QtGlobal>

struct AppContext;

/**
 * @brief Everything an export into an HTML mail archive reads: the switches of the export dialog
 * (or the batch file), the component folders, the design and the address-book format.
 *
 * A run takes one copy at its start, so a worker can write entries without touching the
 * program's settings or any window.
 */
struct MailArcExportOptions
{
    // What is written
    bool CopySaveAtt = true;
    bool CopySaveCmt = true;
    bool CopySaveEml = true;
    bool CopySaveSmtp = true;
    bool CopyOnlyAtt = false;
    bool CopyOnlyEml = false;
    bool CopyOnlyCmt = false;
    bool CopyWithErr = false;
    bool CopyDstNum = true;      ///< "Doppelte Dateinamen verhindern"
    bool DvInhibitItems = false; ///< the panes' filter switch: inhibited entries are exported too
    bool AddOnly = false;        ///< "nur neue Nachrichten hinzufügen": entries a folder holds already are left out

    // Component folders
    bool SeparateAttachmentsFolder = true;
    QString AttachmentFolder = QStringLiteral("Attachments");
    QString HTMLMailFolder = QStringLiteral("HTMLMails");
    QString EMLFolder = QStringLiteral("Eml");
    QString FaxFolder = QStringLiteral("FaxImages");
    QString VCFFolder = QStringLiteral("VCards");
    QString VoiceMailFolder = QStringLiteral("VoiceMails");
    QString CommentFolder = QStringLiteral("Comments");

    // Page texts and design
    QString MailArcCopyRight;
    QString MailArcComment;
    QString DesignPath;
    QString ArchiveDesign = QStringLiteral("Standard");
    QString MailFormTemplate = QStringLiteral("StdMoxDeskMailForm.htm");
    QString FaxFormTemplate = QStringLiteral("StdMoxDeskFaxForm.htm");
    QString VoiceMailFormTemplate = QStringLiteral("StdMoxDeskVoiceMailForm.htm");
    QString ExcelAddressSheet = QStringLiteral("StdMoxDeskAddressSheet.xls");

    // Address cards: 1 CSV, 2 workbook, 3 GroupWise, 4 vCard, other values nothing
    qint16 AddrExportFormat = 2;
    QString DefaultAddressbookName = QStringLiteral("Adressbuch");
    QString AddrCsvSeparator = QStringLiteral(";");
    QString AddrNabSeparator = QStringLiteral(",");

    // Mapped archive share, for the attachment references of HTML bodies
    QString ServerDrive;
    QString ServerShare;

    /** The logged-on user has the administrator right (0x10): send-status warnings are logged. */
    bool AdminWarnings = false;

    // The way on of the entry pages: filled in as they are written where the index run follows,
    // with what it will make (off: the places stay empty until an index run fills them)
    bool FillWayOn = false;
    QString ThreadIndexTemplate = QStringLiteral("StdMoxDeskIndex4Form.htm"); ///< empty: no thread index
    int IdxSize = 0;                                                          ///< rows per index page, 0: one page
};

/** The options as the program's settings and dialog variables hold them now. */
MailArcExportOptions MailArcExportOptionsFrom(const AppContext& ctx);
