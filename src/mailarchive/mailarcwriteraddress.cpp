/*
 * Archives address cards, by export format, as lines of a CSV or NAB book, as rows of an Excel
 * workbook, or as one vCard file per card. A vCard is written at once, while book lines gather in
 * m_books and workbook cards in m_workbookCards until finish() flushes them. Only after a flush
 * that succeeded do these cards reach settleCard, which counts a copy or queues a move, so no
 * card's move is queued before its book was written.
 */
#include "mailarchive/mailarcwriter.h"
#include "mailarchive/mailarcwriterparts.h"

#include "common/addressformats.h"
#include "common/appcontext.h"
#include "common/errorlog.h"
#include "common/pathtext.h"
#include "dvhost/dvconstants.h"
#include "dvhost/dvitem.h"
#include "mailarchive/mailarcdesign.h"
#include "mailarchive/mailarcnames.h"
#include "platform/excel/excelsheets.h"
#include "platform/excel/excelworkbook.h"
#include "platform/fs/fileio.h"
#include "platform/fs/safewriter.h"
#include "platform/text/cp1252.h"

using namespace Qt::StringLiterals;
using namespace MailArcWriterParts;

// One CSV or NAB book held in memory. Its lines and cards grow together, so a book that cannot be
// written keeps back exactly the cards whose lines it would have held.
struct MailArcWriter::PendingBook
{
    QString path;
    /** The book's folder as the run held it when the first card came, and the book's name there. */
    FolderAnchors::SharedFrame folder;
    QString name;
    QByteArray header; ///< written when the file is new
    QByteArray lines;
    QList<PendingCard> cards;
};

void MailArcWriter::writeAddress(Entry& e)
{
    e.rawSubject = e.item.Subject().value_or(QString());
    if (!sendStatusGate(e, qint16(fieldInt(e.item, DvFld::FldSendStatus))))
        return;
    auto typed = openTyped(e);
    auto cardItem = typed ? typed->AsAddressItem() : DvResult<DvAddressItem>(std::unexpected(typed.error()));
    if (!cardItem) {
        logWrongId(cardItem.error());
        warnIfSendError(e, kArchivedAnyway);
        return;
    }
    e.typed = *typed;
    const DvAddressItem& card = *cardItem;
    const AddrRecord record = AddrRecordFromCard(card);
    const bool move = e.copyMode == 1;
    const QString book = m_folder + m_options.DefaultAddressbookName;

    auto collect = [&](const QString& extension, const QByteArray& header, const QString& line) {
        const QString path = book + extension;
        auto& pending = m_books[path];
        if (!pending) {
            pending = std::make_shared<PendingBook>();
            pending->path = path;
            pending->header = header;
            // Written into the folder the run holds, where the book's name is one name in it; a
            // name that leads into a folder below goes by its path.
            const QString name = m_options.DefaultAddressbookName + extension;
            // For the name sub/Book.csv in out/, path is out/sub/Book.csv: the folder becomes
            // out/sub and the name Book.csv. Without a slash in the name, the held folder is used
            // instead.
            const qsizetype slash = path.lastIndexOf(u'/');
            pending->folder = name.contains(u'/') ? FolderAnchors::SharedFrame::byPath(path.left(slash))
                                                  : destination().held->target();
            pending->name = path.mid(slash + 1);
            m_bookOrder << path;
        }
        pending->lines += Cp1252::encode(line) + "\r\n";
        pending->cards << PendingCard{e.typed, move, statusSubject(e), e.asRead};
    };

    switch (m_options.AddrExportFormat) {
    case 1:
        collect(u".csv"_s, Cp1252::encode(AddrCsvHeaderLine(m_options.AddrCsvSeparator)) + "\r\n",
                AddrCsvLine(record, m_options.AddrCsvSeparator));
        break;
    case 3:
        collect(u".nab"_s, Cp1252::encode(NabTagMapLine()) + "\r\n", AddrNabLine(record, m_options.AddrNabSeparator));
        break;
    case 2: {
        const QString file = book + u".xls"_s;
        // Read and written through the folder the run holds, as the other books are.
        const qsizetype slash = file.lastIndexOf(u'/');
        const FolderAnchors::SharedFrame in = m_options.DefaultAddressbookName.contains(u'/')
                                                  ? FolderAnchors::SharedFrame::byPath(file.left(slash))
                                                  : destination().held->target();
        const QString name = file.mid(slash + 1);
        if (!m_excel)
            m_excel = std::make_unique<ExcelBatch>();
        // An existing workbook is only appended to. A new one starts as a copy of the design's
        // sheet or, when that copy fails, as one made by CreateAddressSheet.
        if (!FolderAnchors::exists(*in, name)) {
            const QString sheet = AddBackslash(m_options.DesignPath) + m_options.ExcelAddressSheet;
            if (seamFails(file) || !CopyDesignFileInto(sheet, *in, name, in->path()))
                (void)CreateAddressSheet(in, name); // a sheet not made fails the row below, which logs it
        }
        QStringList values;
        for (const QString& v : record)
            values << v;
        // Only a card whose row was taken is noted here. It is counted or moved after the batch is
        // flushed, since the flush can still fail.
        if (AppendExcelRow(in, name, u"Adressen"_s, AddrMapiTags(), values)) {
            WorkbookCards& waiting = m_workbookCards[file];
            waiting.in = in;
            waiting.name = name;
            waiting.cards << PendingCard{e.typed, move, statusSubject(e), e.asRead};
        }
        break;
    }
    case 4: {
        e.subject = e.rawSubject;
        e.base = CutBaseName(MakeValidFileName(e.subject, true));
        const QString prefix = componentFolder(m_options.VCFFolder);
        const QString name = uniqueName(diskPath(prefix), e.base + u".vcf"_s);
        VCardExtras x;
        x.category = card.Category().value_or(0);
        x.defaultAddress = card.DefaultAddress().value_or(0);
        x.notes = card.Notes().value_or(QString());
        x.revUtc = m_seams.now().toUTC();
        // The same bytes go to the file and into the digest, so a move can be checked against the
        // content and not just the file's presence.
        const QByteArray bytes = Cp1252::encode(VCardText(record, x));
        if (auto w = writeFile(prefix + name, bytes); !w) {
            WriteErrorLogFailure(diskPath(prefix + name), w.error());
        } else if (move) {
            MoveCheck written;
            written.folder = m_folder;
            written.held = heldTarget();
            written.files.append({prefix + name, EntryFileDigest(bytes)});
            moveLater(e.typed, e.asRead, statusSubject(e), &OpState::OpAddressCount, std::move(written));
        } else {
            ++m_op.OpAddressCount;
        }
        break;
    }
    default: break;
    }
    warnIfSendError(e, kArchivedAnyway);
}

// Called once the book holding the card was written. A copy counts at once; a move hands its
// counter to moveLater, with the book as the file to check.
void MailArcWriter::settleCard(const PendingCard& c, const QString& book, const FolderAnchors::SharedFrame& held)
{
    if (!c.move) {
        ++m_op.OpAddressCount;
        return;
    }
    // The book grows with every card: it need only be there when the move is settled.
    MoveCheck written;
    const qsizetype slash = book.lastIndexOf(u'/');
    written.folder = book.left(slash + 1);
    written.held = held;
    written.files.append({book.mid(slash + 1), QByteArray()});
    moveLater(c.item, c.asRead, c.subject, &OpState::OpAddressCount, std::move(written));
}

// The flush must come before settleMoves, because it is what queues the moves of the book cards.
// The result tells only of the books, and a failed book does not stop the moves of other entries.
DvResult<void> MailArcWriter::finish()
{
    m_finished = true;
    auto written = flushAddressBooks();
    settleMoves();
    return written;
}

DvResult<void> MailArcWriter::flushAddressBooks()
{
    writeWaitingPages();
    DvResult<void> result;
    for (const QString& path : std::as_const(m_bookOrder)) {
        const auto pending = m_books.value(path);
        if (!pending)
            continue;
        DvResult<void> written;
        if (seamFails(path)) {
            written = std::unexpected(deniedError());
        } else {
            const FolderAnchors::Frame& in = *pending->folder;
            // The answer has two levels: an error means the book could not be read and is left as
            // it is, while an empty optional is taken as no file yet.
            auto old = FileIo::readAll(in, pending->name);
            if (!old) {
                written = std::unexpected(old.error());
            } else {
                // The header goes in only with a new file: a book of 300 bytes gaining 50 bytes of
                // lines is rewritten as 350, while a missing one gets the header and those 50.
                const QByteArray bytes = (*old ? **old : pending->header) + pending->lines;
                written = FileIo::writeAtomic(in, pending->name, bytes, FileIo::AtomicWrite{});
            }
        }
        if (!written) {
            WriteErrorLogFailure(path, written.error());
            // Only the first failure is returned; later ones are just logged, and the remaining
            // books are still tried.
            if (result)
                result = std::unexpected(written.error());
            continue;
        }
        for (PendingCard& c : pending->cards)
            settleCard(c, path, pending->folder);
    }
    // Emptied so that a later flush cannot append the same lines again.
    m_books.clear();
    m_bookOrder.clear();
    if (m_excel) {
        // One result stands for all workbooks: on a failure no workbook card is counted or moved.
        auto flushed = m_excel->flush();
        m_excel.reset();
        for (auto it = m_workbookCards.begin(); it != m_workbookCards.end(); ++it) {
            // A workbook whose write failed was logged by the batch; its moved cards stay.
            if (!flushed && result)
                result = std::unexpected(flushed.error());
            if (!flushed)
                continue;
            for (PendingCard& c : it->cards)
                settleCard(c, it.key(), it->in);
        }
    }
    m_workbookCards.clear();
    return result;
}
