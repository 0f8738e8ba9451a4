#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Threads of the entries of one mail-archive folder, worked out from what their descriptors keep:
// no file is read here, so an index run can thread a folder again without its mails.

/** What threading needs of one entry. */
struct MailThreadInput
{
    QString key; ///< the entry page's name; orders entries of one date
    QString messageId;
    QString inReplyTo;
    QStringList references; ///< oldest first
    QString subject;
    QDateTime date;
};

/**
 * The threads of a list of entries, by index into that list. Indexes from mailCount on are
 * placeholders: mails that two or more of the entries answer but that are not among them.
 */
struct MailThreads
{
    int mailCount = 0;
    QStringList missing; ///< the Message-ID of each placeholder, from mailCount on
    QList<int> parent;   ///< -1 for the first mail of a thread
    QList<int> depth;    ///< 0 for the first mail of a thread
    QList<int> root;     ///< the first mail (or placeholder) of the thread
    /** Every entry and placeholder once: threads by their first date, each depth first, replies by date. */
    QList<int> order;

    bool isMissing(int i) const { return i >= mailCount; }
};

/**
 * Threads mails by Message-ID, In-Reply-To and References; a mail without the last two whose subject
 * marks a reply ("Re:", "AW:", "WG:", "Fwd:" …) goes directly below the earliest thread root of the
 * same subject; where the subject opens no thread (only a mail inside one has it), it starts its own.
 * A reply whose parent is not among the mails goes to the nearest ancestor References names that is.
 * Replies none of whose ancestors is among the mails share a thread below a placeholder for the
 * missing mail they name in common; a placeholder that only one mail would hang below is left out,
 * so such a reply alone starts a thread. Of mails sharing a Message-ID the earliest holds it; a link
 * that would close a loop is passed over for the next ancestor.
 */
MailThreads ThreadMails(const QList<MailThreadInput>& mails);

/** The subject without reply and forward prefixes, blanks folded, for comparing; wasReply when one was taken. */
QString ThreadSubjectKey(const QString& subject, bool* wasReply = nullptr);

/** A header's value from a mail's header block, its lines unfolded; empty when it is not there. */
QString MailHeaderValue(const QString& headers, QStringView name);

/** Where a reader goes on from an entry: indexes into the list, -1 where there is nothing. */
struct MailNavigation
{
    int prevDate = -1, nextDate = -1;     ///< by date (then page name), over the whole folder
    int prevThread = -1, nextThread = -1; ///< within the entry's thread, in thread order, placeholders passed over
};

QList<MailNavigation> NavigateMails(const QList<MailThreadInput>& mails, const MailThreads& threads);

/** The replies of each entry and placeholder, in thread order. */
QList<QList<int>> ThreadChildren(const MailThreads& threads);

/** The entries in date order (then by page name), oldest first. */
QList<int> MailsByDate(const QList<MailThreadInput>& mails);
