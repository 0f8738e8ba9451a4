/*
 * Turns one archive entry into what the index stores: its five texts, and a number that tells
 * later whether its listing row changed. entryPrint takes the record's digest where there is one
 * and hashes the decoded listing values otherwise. entryTexts joins those values with what the
 * entry's content, addressees and attachments give.
 */
#include "search/searchentry.h"

#include "dvhost/dvarchive.h"
#include "dvhost/dvitem.h"
#include "search/searchfold.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

/** A text as the index takes it: composed, so an umlaut written as u and its mark is one letter. */
QString composed(const QString& s)
{
    // Plain ASCII is already composed, so only a text with a character from 0x80 up pays for
    // normalizing.
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return s.normalized(QString::NormalizationForm_C);
    return s;
}

QString addressText(const QString& name, const QString& address)
{
    // A name that merely repeats the address is shown once; "Ann" with address "x" gives "Ann
    // <x>".
    if (name.isEmpty() || name == address)
        return address;
    if (address.isEmpty())
        return name;
    return name + u" <"_s + address + u'>';
}

/** FNV-1a over the listing values: changes when the entry's row does. */
struct Fingerprint
{
    quint64 h = 1469598103934665603ULL;
    void add(const void* p, qsizetype n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (qsizetype i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ULL;
    }
    void add(qint64 v) { add(&v, sizeof v); }
    void add(const QString& s)
    {
        // The length goes in before the characters, so "ab", "c" and "a", "bc" hash differently
        // although their characters run on alike.
        add(s.size());
        add(s.constData(), s.size() * qsizetype(sizeof(QChar)));
    }
};

} // namespace

qint64 fingerprint(const DvItemIndex& x)
{
    Fingerprint f;
    // These numbers are stored and compared on later runs: another order or selection here makes
    // entries stored by this hash look changed, and they are read again.
    for (qint64 v : {qint64(x.ItemKind), x.Date, x.Size, qint64(x.Status), qint64(x.MsgFlags), qint64(x.AttachCount),
                     qint64(x.LinkFlags)})
        f.add(v);
    for (const DvIndexText* t : {&x.Subject, &x.Sender, &x.Receiver, &x.SenderDisplay, &x.AttachmentNames})
        f.add(t->toString());
    return qint64(f.h & 0x7FFFFFFFFFFFFFFFULL);
}

std::optional<qint64> recordPrint(const DvItems& items, int i)
{
    // Without a digest, changedEntries decodes the entry and compares fingerprint instead.
    if (const auto d = items.RecordDigest(i))
        return qint64(*d & 0x7FFFFFFFFFFFFFFFULL);
    return std::nullopt;
}

qint64 entryPrint(const DvItems& items, int i, const DvItemIndex& idx)
{
    // The choice must match the one in changedEntries, which compares the number stored from here.
    return recordPrint(items, i).value_or(fingerprint(idx));
}

EntryTexts entryTexts(const DvItem& item, const DvItemIndex& idx)
{
    EntryTexts t;
    if (auto content = item.Content()) {
        t.body = content->Text().value_or(QString());
        // A text of nothing but white space counts as none, and the HTML body stands in.
        if (t.body.trimmed().isEmpty())
            t.body = htmlSearchText(content->Html().value_or(QString()));
    }
    QStringList addresses;
    if (auto mail = item.AsEMailItem()) {
        for (const auto& people : {mail->To(), mail->Cc()})
            if (people)
                for (int j = 0; j < people->Count().value_or(0); ++j)
                    if (const auto e = people->Item(j))
                        addresses << addressText(e->Name(), e->Address());
    }
    // With no addressee read from To or Cc, the listing's own receiver text is kept.
    t.recipients = addresses.isEmpty() ? idx.Receiver.toString() : addresses.join(u", "_s);
    t.attachments = idx.AttachmentNames.toString();
    // The attachments are opened only when the listing says its names are missing, or counts some
    // and names none.
    if (idx.AttachmentNamesMissing || (t.attachments.isEmpty() && idx.AttachCount > 0)) {
        QStringList names;
        if (const auto atts = item.Attachments())
            for (int j = 0; j < atts->Count().value_or(0); ++j)
                if (const auto att = atts->Item(j))
                    names << att->Name().value_or(QString());
        t.attachments = names.join(u' ');
    }
    t.subject = composed(idx.Subject.toString());
    t.sender = composed(addressText(idx.SenderDisplay.toString(), idx.Sender.toString()));
    t.recipients = composed(t.recipients);
    t.attachments = composed(t.attachments);
    t.body = composed(t.body);
    return t;
}
