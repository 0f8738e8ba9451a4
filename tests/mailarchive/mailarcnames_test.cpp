/*
 * Checks the names and descriptor files of a mail archive: text is made into a file name, names
 * are stored in a descriptor, and reading it back must lead to the same files. The first tests
 * call the naming functions with tables of input and expected output. The Descriptors tests write
 * real files into a temporary folder and read them back. The later ones cover dates, helper files,
 * the copying of design files, the autorun file and the decoding of HTML text. Source literals are
 * UTF-8, while descriptors are stored in Windows-1252, so many cases turn on characters that code
 * page lacks.
 */
#include "common/mailarcdescriptors.h"
#include "mailarchive/mailarcdesign.h"
#include "mailarchive/mailarcnames.h"
#include "platform/fs/faultseam.h"
#include "platform/fs/folderanchors.h"
#include "platform/text/cp1252.h"
#include "recording_errorlog.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "dvresult_assert.h"
#include "file_bytes.h"
#include "qstring_print.h"

using namespace Qt::StringLiterals;

namespace {

// One row for MakeValidFileName. Both texts are UTF-8 and are decoded in the loop; hash is passed
// on as the second argument, which decides whether "#" becomes "_".
struct NameCase
{
    const char* text;
    bool hash;
    const char* expected;
};

TEST(MailArcNames, MakeValidFileNameReplacesInOrderAndKeepsLength)
{
    // Umlauts and "ß" grow to two letters, while the other replacements here are one for one: tab,
    // CR and LF each give one blank, so "b\r\nc" becomes "b" and "c" with two blanks between.
    // Accented letters such as "à" are kept, and a trailing blank left by "?" is not trimmed at
    // this stage.
    const NameCase cases[] = {
        {"Re: a/b <c>?", true, "Re- a-b (c) "},
        {"Re: Angebot 12.03. / Müller?", true, "Re- Angebot 12_03_ - Mueller "},
        {"#1 Ärger", false, "#1 AErger"},
        {"#1 Ärger", true, "_1 AErger"},
        {"a\tb\r\nc", true, "a b  c"},
        {"\"x\"*|~\\:", true, "'x'+----"},
        {"", true, ""},
        {"Grüße à Élan", true, "Gruesse à Élan"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MakeValidFileName(QString::fromUtf8(c.text), c.hash), QString::fromUtf8(c.expected));
    }
    // Base names are cut after the substitutions, to 59 characters.
    EXPECT_EQ(CutBaseName(MakeValidFileName(QString(80, u'ü'), true)).size(), 59);
    // 80 "ü" grow to 160 characters before the cut, so the limit falls inside a pair: 29 times
    // "ue" and a single "u" make 59. Cutting first would leave 59 "ü", and 118 characters after
    // the replacement.
    EXPECT_EQ(CutBaseName(MakeValidFileName(QString(80, u'ü'), true)), QString(u"ue"_s.repeated(30)).left(59));
}

// A taken name gets a number before its first dot, so "a.b.htm" becomes "a1.b.htm" and not
// "a.b1.htm"; a name without a dot gets it at the end. "Bericht.htm" and "Bericht1.htm" both
// exist, which makes 2 the first free number.
TEST(MailArcNames, GetUniqueFileNameCountsFilesOnly)
{
    QTemporaryDir dir;
    for (const char* f : {"Bericht.htm", "Bericht1.htm", "a.b.htm", "Notiz"})
        writeBytes(dir.path() + "/" + f, "x");
    // A folder under the wanted name does not count as taken, so the case "Ordner.htm" comes back
    // unchanged.
    QDir(dir.path()).mkdir("Ordner.htm");
    const std::pair<const char*, const char*> cases[] = {
        {"Bericht.htm", "Bericht2.htm"}, {"a.b.htm", "a1.b.htm"}, {"Notiz", "Notiz1"},
        {"Ordner.htm", "Ordner.htm"},    {"neu.htm", "neu.htm"},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(GetUniqueFileName(dir.path(), name), QString(expected));
    }
    // In a folder that does not exist no name can be taken, so the wanted one is returned as it
    // is.
    EXPECT_EQ(GetUniqueFileName(dir.path() + "/fehlt", "Bericht.htm"), "Bericht.htm");

    // A run goes on from its last number and skips names taken meanwhile.
    writeBytes(dir.path() + "/Bericht3.htm", "x");
    // This argument is read and written: it carries the last number given from one call to the
    // next, so a caller writing many files of one name need not count from 1 again. Zero means no
    // number was given yet.
    qint64 from = 0;
    EXPECT_EQ(GetUniqueFileName(dir.path(), "Bericht.htm", from), "Bericht2.htm");
    EXPECT_EQ(from, 2);
    writeBytes(dir.path() + "/Bericht2.htm", "x");
    // The count goes on after 2. "Bericht3.htm" was written in the meantime, so 3 is passed over
    // and 4 is both returned and kept in from.
    EXPECT_EQ(GetUniqueFileName(dir.path(), "Bericht.htm", from), "Bericht4.htm");
    // A name that is free without a number is returned plain and leaves the count alone, which is
    // why from is still 4 below.
    EXPECT_EQ(GetUniqueFileName(dir.path(), "neu.htm", from), "neu.htm");
    EXPECT_EQ(from, 4);
}

TEST(MailArcNames, HighCharactersBecomeEntitiesNeverQuestionMarks)
{
    // Umlauts and "ß" get their named entities, other high characters their decimal code point:
    // "à" is U+00E0, hence 224. ASCII passes through, and so do "<", "&" and ">" in the case
    // below, so this function does not replace the escaping of markup.
    EXPECT_EQ(HtmlEncodeHighChars(u"Grüße à Élan"_s), "Gr&uuml;&szlig;e &#224; &#201;lan");
    EXPECT_EQ(HtmlEncodeHighChars(u"à À"_s), "&#224; &#192;");
    // Outside Windows-1252: the code point, also beyond the basic plane.
    EXPECT_EQ(HtmlEncodeHighChars(u"€ Ω 😀 <&>"_s), "&#8364; &#937; &#128512; <&>");
    // At either end of a text, and next to each other.
    EXPECT_EQ(HtmlEncodeHighChars(u"Äxyz€"_s), "&Auml;xyz&#8364;");
    EXPECT_EQ(HtmlEncodeHighChars(u"ßé"_s), "&szlig;&#233;");
    EXPECT_EQ(HtmlEncodeHighChars(QString()), "");
}

// The last segment counts, whether "/" or "\\" separates the segments, and this holds with
// cleaning off too. What remains empty or is ".." gets a made-up name from the zero-based index:
// index 2 gives "Anhang3".
TEST(MailArcNames, AttachmentNamesStayInsideTheFolder)
{
    // The flag is the cleaning. With it, dots other than the last become "_" so that the extension
    // survives ("Bericht_v2_final.pdf"), and a leading dot stays. Without it the name is cut to
    // its last segment and otherwise kept.
    const std::tuple<const char*, bool, const char*> cases[] = {
        {"../../x.exe", true, "x.exe"},
        {"a\\b.txt", true, "b.txt"},
        {"x./../y", true, "y"},
        {"..", true, "Anhang3"},
        {"", true, "Anhang3"},
        {"Bericht.v2.final.pdf", true, "Bericht_v2_final.pdf"},
        {".profile", true, ".profile"},
        {"Grüße?.t:xt", true, "Gruesse .t-xt"},
        {"Bericht.v2.pdf", false, "Bericht.v2.pdf"},
        {"../etc/passwd", false, "passwd"},
    };
    for (const auto& [name, clean, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(AttachmentFileName(QString::fromUtf8(name), 2, clean), QString::fromUtf8(expected));
    }
}

// What a browser would run is known by its name, as browsers and servers type a file, or by the
// type it was sent as; its bytes go under a name that is only offered to save.
TEST(MailArcNames, ActiveAttachmentsAreKnownByNameOrTypeAndSavedAsDownloads)
{
    // One attachment as a mail presents it. In this table each row with html set has active set as
    // well, HTML being one kind of active content.
    struct Case
    {
        const char* name;
        // The content type as sent; it may be empty, carry parameters such as a charset, or be in
        // upper case.
        const char* type;
        bool active;
        bool html;
    };
    // Name and type are alternatives, and one of them is enough. "bild.svgz" is active although it
    // was sent as image/png, and "Anhang3" is active by its type alone. The last extension
    // decides, with trailing dots and blanks ignored, so "INFO.HTM. " is HTML while
    // "seite.html.bin" is not active.
    const Case cases[] = {
        {"rechnung.html", "application/octet-stream", true, true},
        {"INFO.HTM. ", "", true, true},
        {"seite.xhtml", "", true, true},
        {"seite.xht", "", true, true},
        {"bild.svg", "", true, false},
        {"bild.svgz", "image/png", true, false},
        {"daten.xml", "", true, false},
        {"stil.xslt", "", true, false},
        {"feed.rss", "", true, false},
        {"karte.kml", "", true, false},
        {"archiv.mhtml", "", true, false},
        {"Anhang1", "text/html; charset=utf-8", true, true},
        {"Anhang2", "application/rss+xml", true, false},
        {"Anhang3", "TEXT/XML", true, false},
        {"beleg.pdf", "application/pdf", false, false},
        {"bild.png", "image/png", false, false},
        {"notiz.txt", "text/plain", false, false},
        {"seite.html.bin", "application/octet-stream", false, false},
        {"htmlseite.pdf", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsActiveAttachment(c.name, c.type), c.active);
        EXPECT_EQ(IsHtmlAttachment(c.name, c.type), c.html);
    }
    // Without a telling name, by the bytes, as a browser sniffs a file it gets no type for.
    const std::pair<const char*, SniffedMarkup> heads[] = {
        {"<html><body>", SniffedMarkup::Html},
        {"\xEF\xBB\xBF \r\n<!DOCTYPE html>", SniffedMarkup::Html},
        {"<SCRIPT>x", SniffedMarkup::Html},
        {"<!---->", SniffedMarkup::Html},
        {"<?xml version=\"1.0\"?>", SniffedMarkup::Xml},
        {"<bx>", SniffedMarkup::None},
        {"%PDF-1.4 <html>", SniffedMarkup::None},
        {"Text <html>", SniffedMarkup::None},
        {"<p", SniffedMarkup::None},
    };
    // A byte-order mark and white space before the markup are skipped, but other text is not:
    // "Text <html>" and the PDF header give None. The tag name has to end as well, so neither
    // "<bx>" nor the unfinished "<p" passes for a known tag.
    for (const auto& [head, sniffed] : heads) {
        SCOPED_TRACE(head);
        EXPECT_EQ(SniffMarkup(QByteArrayView(head)), sniffed);
    }
    // Case is ignored here. The second list shows that false does not mean active: it is also the
    // answer for a name without an extension and for one that is not on the list, such as
    // "zeichnung.dwg".
    for (const char* name : {"beleg.PDF", "bild.jpeg", "notiz.txt", "daten.bin"})
        EXPECT_TRUE(HasInertExtension(name)) << name;
    for (const char* name : {"Beilage", "ATT00001", "zeichnung.dwg", "seite.htm"})
        EXPECT_FALSE(HasInertExtension(name)) << name;

    // Adding ".bin" to the whole name keeps the old extension visible and makes ".bin" the one
    // that counts, which the table above shows to be inactive.
    EXPECT_EQ(InertAttachmentName("rechnung.html"), "rechnung.html.bin");
    // The readable copy's name is derived from the stored one by dropping ".bin" and ending in
    // ".html". A number given for uniqueness is kept ("rechnung1"), ".xhtml" turns into ".html",
    // and a name with no other extension gets one.
    EXPECT_EQ(ReadableAttachmentName("rechnung.html.bin"), "rechnung.html");
    EXPECT_EQ(ReadableAttachmentName("rechnung1.html.bin"), "rechnung1.html");
    EXPECT_EQ(ReadableAttachmentName("seite.xhtml.bin"), "seite.html");
    EXPECT_EQ(ReadableAttachmentName("Anhang1.bin"), "Anhang1.html");
}

TEST(MailArcNames, NamesOutsideTheCodePageBecomeOnesTheDescriptorHoldsAndStayApart)
{
    // True when every character of the name survives Windows-1252 in both directions, which a name
    // needs if a descriptor is to hold it unchanged.
    auto ansi = [](const QString& n) { return Cp1252::decode(Cp1252::encode(n)) == n; };
    // Within Windows-1252 nothing changes.
    EXPECT_EQ(EntryBaseName(u"Re: Grüße à Élan"_s), u"Re- Gruesse à Élan"_s);
    EXPECT_EQ(AttachmentFileName(u"Bericht.v2.pdf"_s, 0, true), u"Bericht_v2.pdf"_s);

    // The first two subjects differ only in the emoji, so replacing each foreign character by "_"
    // alone would make them the same. The 80 equal characters check that whatever keeps names
    // apart still fits within the 59 characters.
    const QString subjects[] = {u"会议纪要 😀"_s, u"会议纪要 🙂"_s, u"报告纪要 😀"_s, QString(80, u'日')};
    QSet<QString> bases;
    for (const QString& subject : subjects) {
        SCOPED_TRACE(subject.toStdString());
        const QString base = EntryBaseName(subject);
        EXPECT_TRUE(ansi(base)) << base.toStdString();
        EXPECT_LE(base.size(), 59);
        EXPECT_EQ(base, EntryBaseName(subject)); // the same subject always gives the same name
        bases.insert(base);
    }
    EXPECT_EQ(bases.size(), 4) << "names that differ only outside the code page stay apart";
    // Each foreign character of the Basic Multilingual Plane gives one "_" here, so two of them
    // follow "Angebot ". Only the start is compared, as the name goes on with a mark that tells
    // such names apart.
    EXPECT_TRUE(EntryBaseName(u"Angebot 会议"_s).startsWith(u"Angebot __"_s));

    // Three of these names are a single foreign character before ".pdf" and would all become
    // "_.pdf" without a mark. The mark has to go before the extension, since the type of the file
    // is known by its end; in "Plan.数据" the extension itself is replaced by ".__".
    const std::tuple<const char*, const char*> attachments[] = {
        {"报告.pdf", ".pdf"}, {"图.pdf", ".pdf"}, {"表.pdf", ".pdf"}, {"😀.png", ".png"}, {"Plan.数据", ".__"},
    };
    QSet<QString> names;
    for (const auto& [name, extension] : attachments) {
        SCOPED_TRACE(name);
        const QString clean = AttachmentFileName(QString::fromUtf8(name), 0, true);
        EXPECT_TRUE(ansi(clean)) << clean.toStdString();
        EXPECT_TRUE(clean.endsWith(QString::fromUtf8(extension))) << clean.toStdString();
        names.insert(clean);
        // Written without a descriptor (attachments only), a name stays as the mail gives it.
        EXPECT_EQ(AttachmentFileName(QString::fromUtf8(name), 0, false), QString::fromUtf8(name));
    }
    // Five different names went in, so five must come out. A smaller set would mean that two
    // attachments share a file name.
    EXPECT_EQ(names.size(), 5);
}

TEST(MailArcNames, DecomposedNamesGiveTheNamesTheirComposedFormsGive)
{
    // As a Mac writes them: each accent a character of its own after its letter.
    struct Case
    {
        // The form with each accent joined to its letter; the decomposed input is derived from it
        // in the loop.
        const char16_t* composed;
        const char16_t* entry;      ///< EntryBaseName
        const char16_t* attachment; ///< AttachmentFileName, cleaned
    };
    // The two expected columns differ at the dot: an entry's base name has no extension, so
    // "résumé.pdf" gives "résumé_pdf", while an attachment keeps its last dot. "Å" and "é" stay as
    // they are, and "ö" is written out as "oe".
    const Case cases[] = {
        {u"résumé.pdf", u"résumé_pdf", u"résumé.pdf"},
        {u"Übersicht März.xlsx", u"UEbersicht Maerz_xlsx", u"UEbersicht Maerz.xlsx"},
        {u"Grüße aus Köln", u"Gruesse aus Koeln", u"Gruesse aus Koeln"},
        {u"Ångström – Café Noël", u"Ångstroem – Café Noël", u"Ångstroem – Café Noël"},
    };
    for (const Case& c : cases) {
        const QString composed = QString::fromUtf16(c.composed);
        const QString decomposed = composed.normalized(QString::NormalizationForm_D);
        SCOPED_TRACE(composed.toStdString());
        // Guards the case itself: without an accent that can be split off, both forms would be
        // equal and the comparisons below would prove nothing.
        ASSERT_NE(decomposed, composed);
        EXPECT_EQ(EntryBaseName(decomposed), QString::fromUtf16(c.entry));
        EXPECT_EQ(AttachmentFileName(decomposed, 0, true), QString::fromUtf16(c.attachment));
        EXPECT_EQ(MakeValidFileName(decomposed, true), MakeValidFileName(composed, true));
        // Written without a descriptor, a name stays as the mail gives it.
        EXPECT_EQ(AttachmentFileName(decomposed, 0, false), decomposed);
    }
}

// Replacing "ä" by "ae" leaves any further combining mark standing after the new "e". The result
// therefore has to be composed after the replacement and not only before it.
TEST(MailArcNames, AnAccentAfterAnUmlautComposesWithItsExpansion)
{
    // The accent lands after the "e" or "s" the rules write: composed again, the name is NFC, needs no
    // "_" and mark for the descriptor, and a second pass leaves it as it is.
    struct Case
    {
        const char16_t* name;
        const char16_t* valid;      ///< MakeValidFileName
        const char16_t* entry;      ///< EntryBaseName
        const char16_t* attachment; ///< AttachmentFileName, cleaned
    };
    // Traced for the first row: "A" and U+0308 compose to "Ä", which is written "AE"; the acute
    // U+0301 now follows the "E", and the two compose to "É", giving "AÉ". In the last row "ß"
    // becomes "ss" and the caron joins the second "s" to make "š".
    const Case cases[] = {
        {u"A\u0308\u0301", u"AÉ", u"AÉ", u"AÉ"},
        {u"a\u0308\u0301", u"aé", u"aé", u"aé"},
        {u"Ä\u0301rger", u"AÉrger", u"AÉrger", u"AÉrger"},
        {u"Straß\u030Ce.pdf", u"Strasše_pdf", u"Strasše_pdf", u"Strasše.pdf"},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        const QString valid = MakeValidFileName(name, true);
        EXPECT_EQ(valid, QString::fromUtf16(c.valid));
        EXPECT_EQ(valid, valid.normalized(QString::NormalizationForm_C));
        // A name already made valid must pass through unchanged, or cleaning it again elsewhere
        // would lead to a different file.
        EXPECT_EQ(MakeValidFileName(valid, true), valid) << "stable";
        EXPECT_EQ(EntryBaseName(name).left(QString::fromUtf16(c.entry).size()), QString::fromUtf16(c.entry));
        // Compared over the length of the expected text. For "Strasše.pdf" that takes in the
        // extension, so a mark put before it would still be noticed.
        EXPECT_EQ(AttachmentFileName(name, 0, true).left(QString::fromUtf16(c.attachment).size()),
                  QString::fromUtf16(c.attachment));
    }
}

// A key stands for all spellings that some file system would store as one file, so two names may
// lie side by side only when their keys differ. Only equality of keys is checked, not what a key
// looks like.
TEST(MailArcNames, NamesOneFileToAFoldingShareOrStickHaveOneKey)
{
    // The true rows cover case, composition, full folding of "ß" to "ss", and dots and blanks at
    // the end. The false rows mark the limit: accents, inner blanks and a leading dot still keep
    // names apart.
    const struct
    {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Bericht.pdf", "BERICHT.PDF", true},
        {"caf\u00e9.pdf", "cafe\u0301.pdf", true}, // composed and decomposed
        {"CAF\u00c9.pdf", "cafe\u0301.pdf", true}, // and of another case
        {"Stra\u00dfe.pdf", "STRASSE.pdf", true},  // full folding
        {"Stra\u1e9ee.pdf", "strasse.pdf", true},  // the capital sharp s
        {"bericht.", "BERICHT", true},             // a trailing dot is dropped
        {"bericht . .", "bericht", true},          // and trailing blanks
        {"Bericht.pdf", "Bericht.pdf.", true},
        {"Bericht.pdf", "Bericht1.pdf", false},
        {"Stra\u00dfe.pdf", "Strase.pdf", false},
        {"cafe.pdf", "caf\u00e9.pdf", false}, // the accent counts
        {".bericht", "bericht", false},       // a leading dot stays
        {"a b.txt", "ab.txt", false},         // and an inner blank
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
        EXPECT_EQ(FileNameKey(QString::fromUtf8(c.a)) == FileNameKey(QString::fromUtf8(c.b)), c.same);
    }
}

TEST(MailArcNames, AsciiNamesKeyAsTheFullFoldsDo)
{
    // Every ASCII character, amid a name and at its end, keyed as the Unicode folds key it.
    const auto folded = [](const QString& name) {
        // The reference to compare with: decompose, fold, raise, fold again and compose. For ASCII
        // text the two normalizations change nothing and the rest amounts to lower case, so
        // "Ab-Z.Txt" gives "ab-z.txt".
        return name.normalized(QString::NormalizationForm_D)
            .toCaseFolded()
            .toUpper()
            .toCaseFolded()
            .normalized(QString::NormalizationForm_C);
    };
    // Starts at 1, so NUL is left out; 0x7F is the last value tested.
    for (char16_t c = 1; c < 0x80; ++c) {
        const QString mid = u"Ab"_s + QChar(c) + u"Z.Txt"_s;
        SCOPED_TRACE(int(c));
        EXPECT_EQ(FileNameKey(mid), folded(mid));
        // At the end of a name FileNameKey drops dots and blanks, which the plain folds do not, so
        // these two characters are compared only in the middle and are checked by a literal below.
        if (c != u'.' && c != u' ') {
            EXPECT_EQ(FileNameKey(u"Ab"_s + QChar(c)), folded(u"Ab"_s + QChar(c)));
        }
    }
    EXPECT_EQ(FileNameKey(u"Bericht. ."_s), u"bericht"_s);
    // "É" is folded to lower case and stays composed in the key, even though the expected text is
    // spelled with a separate accent and composed only here.
    EXPECT_EQ(FileNameKey(u"Caf\u00c9.PDF"_s), u"cafe\u0301.pdf"_s.normalized(QString::NormalizationForm_C));
}

// Two encodings work together: percent-encoding for the URL and entities for the attribute it
// stands in. A raw "#" or "?" would start a fragment or a query, so they become %23 and %3F;
// backslashes become the "/" between segments. Non-ASCII characters are encoded as their UTF-8
// bytes, "ü" giving %C3%BC.
TEST(MailArcNames, HrefPathEncodesSegmentsAndEscapes)
{
    EXPECT_EQ(HrefPath(u"Attachments\\a b#1?.pdf"_s), "Attachments/a%20b%231%3F.pdf");
    EXPECT_EQ(HrefPath(u"x&y<z>.txt"_s), "x&amp;y&lt;z&gt;.txt");
    EXPECT_EQ(HrefPath(u"Grüße.txt"_s), "Gr%C3%BC%C3%9Fe.txt");
}

// ---- descriptors --------------------------------------------------------------------------

class Descriptors : public ::testing::Test
{
protected:
    // Each test gets its own fixture object and with it an empty folder that is removed
    // afterwards, so no mark of one test is seen by another.
    QString folder() const { return dir.path(); }
    // Writes a file below the folder; name may contain a subfolder, which has to exist. The
    // default content is a lone comment line, enough where only the presence of a descriptor
    // matters.
    void put(const char* name, const QByteArray& bytes = ";x\r\n") { writeBytes(folder() + "/" + name, bytes); }
    QTemporaryDir dir;
};

// Kinds are 0 for none, 1 root, 2 sub, 3 data and 4 address archive. With several marks in one
// folder the lower kind wins, so sub and root together give 1. Only kinds 1 and 2 count as an
// archive folder.
TEST_F(Descriptors, KindFollowsTheFirstDescriptorFound)
{
    // The last two rows show that the case of a descriptor's name does not matter and that it is
    // recognised without its extension too.
    const std::tuple<QStringList, int, bool> cases[] = {
        {{}, 0, false},
        {{"MoxDeskDataArc.qvr"}, 3, false},
        {{"MoxDeskAddrArc.qvr"}, 4, false},
        {{"MoxDeskSubArc.qvr", "MoxDeskRootArc.qvr"}, 1, true},
        {{"MoxDeskSubArc.qvr", "MoxDeskAddrArc.qvr"}, 2, true},
        {{"moxdesksubarc.QVR"}, 2, true},
        {{"MoxDeskSubArc"}, 2, true},
    };
    for (const auto& [names, kind, archiveFolder] : cases) {
        SCOPED_TRACE(names.join(",").toStdString());
        // A folder for each row, since marks left by the row before would decide the kind.
        QTemporaryDir d;
        for (const QString& n : names)
            writeBytes(d.path() + "/" + n, ";x\r\n");
        const MailArcKind k = GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, d.path()));
        EXPECT_EQ(k.kind, kind);
        EXPECT_EQ(k.IsMailArc, kind != 0);
        EXPECT_EQ(k.IsMailArcFolder, archiveFolder);
        // The descriptor's file name is filled exactly when a kind was found, so it can serve as a
        // test for one.
        EXPECT_EQ(k.MailArcDescriptorFile.isEmpty(), kind == 0);
    }
    // A folder named like a descriptor marks nothing.
    QDir(folder()).mkdir("MoxDeskRootArc.qvr");
    EXPECT_EQ(GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder())).kind, 0);
}

TEST_F(Descriptors, WritingKeepsOrReplacesTheMark)
{
    MailArcDescriptorValues v{"Vertrieb", "common/Vertrieb", "\\\\SRV\\VOL\\DORVAN\\ARCHIVE\\A1B2C3",
                              "Zeile 1<BR>Zeile 2", "&copy; Firma"};
    ASSERT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder()), 1, v, false));
    EXPECT_EQ(readBytes(folder() + "/MoxDeskRootArc.qvr"),
              ";MOX Desk Mail Rootarchive\r\nArchiveDisplayName=Vertrieb\r\nArchiveFullPath=common/Vertrieb\r\n"
              "ArchiveDirName=A1B2C3\r\nArchiveComment=Zeile 1<BR>Zeile 2\r\nArchiveCopyRight=&copy; Firma\r\n\r\n");

    ASSERT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder()), 2, v,
                                         false)); // an existing mark stays
    EXPECT_EQ(GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder())).kind, 1);
    // With replace set the old mark is removed and the new kind written. Empty values give no line
    // at all, so only the heading and the closing blank line remain.
    ASSERT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder()), 3, {}, true));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"MoxDeskDataArc.qvr"});
    EXPECT_EQ(readBytes(folder() + "/MoxDeskDataArc.qvr"), ";MOX Desk Mail Dataarchive\r\n\r\n");

    // Leaves three marks in the folder, one without an extension, so that clearing has to find
    // more than the regular names of one kind.
    put("MoxDeskSubArc");
    put("MoxDeskAddrArc.qvr");
    // Kind 0 removes every mark and writes none, even though replace is false.
    ASSERT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder()), 0, {}, false));
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A folder that is not there gets nothing, and that is a failure with its cause, as a write that fails is.
    const auto missing = WriteMailArcDescriptorFile(
        FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder() + "/fehlt"), 2, v, true);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text, "Schreibfehler: " + folder() + "/fehlt (Datei oder Ordner nicht gefunden)");
    // The failed write must not create the folder on its way.
    EXPECT_FALSE(QFile::exists(folder() + "/fehlt"));
    // A folder already has the descriptor's name, so no file can be put there. The write has to
    // fail, and the kind stays 0 because a folder is no mark.
    QDir(folder()).mkpath("blockiert/MoxDeskSubArc.qvr");
    EXPECT_FALSE(WriteMailArcDescriptorFile(
                     FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder() + "/blockiert"), 2, v, false)
                     .has_value());
    EXPECT_EQ(GetMailArcKind(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder() + "/blockiert")).kind, 0);

    // Without replace, a mark another writer puts there while ours is on its way stays, whatever its kind.
    for (const int theirs : {2, 1}) {
        // Kind 2 has the other writer use the very file name we are about to write; kind 1 has it
        // use a different one, where a check for our own name alone would miss it.
        SCOPED_TRACE(theirs);
        const QString race = folder() + u"/race%1"_s.arg(theirs);
        QDir().mkpath(race);
        const MailArcDescriptorValues other{"Andere", "other/Andere", "OTHER", {}, {}};
        FileIo::Faults faults;
        bool raced = false;
        // Runs after our content is prepared and just before it is renamed into place, the moment
        // at which an earlier check for existing marks is out of date.
        faults.beforeAtomicRename = [&](const QString&) {
            // The flag is set before the inner write starts. That write may come through this same
            // hook, and would otherwise start another one without end.
            if (!std::exchange(raced, true))
                ASSERT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, race), theirs,
                                                     other, false));
        };
        const FileIo::FaultScope scope(faults);
        // Finding the other mark in place counts as success, as in the simple case above where an
        // existing mark is kept.
        EXPECT_TRUE(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, race), 2, v, false)
                        .has_value());
        EXPECT_TRUE(raced);
        EXPECT_TRUE(MailArcDescriptorIsOf(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, race), theirs, other));
        EXPECT_FALSE(MailArcDescriptorIsOf(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, race), 2, v));
        // For kind 2 both writers use one name, so one file remains. For kind 1 the root and the
        // sub descriptor lie side by side, yet the folder still reads as the other writer's.
        // Hidden files are listed too, so a leftover temporary file would raise the count.
        EXPECT_EQ(QDir(race).entryList(QDir::Files | QDir::Hidden).size(), theirs == 2 ? 1 : 2)
            << "no temporary file left";
    }
}

TEST_F(Descriptors, AHeldFolderIsMarkedAndClearedThereWhateverItsNameNamesNow)
{
    // The folder held is renamed away and another archive's folder made under its name: what is
    // done through the handle touches the folder held, never the other one's mark.
    const QString f = folder() + u"/f"_s, away = folder() + u"/f.weg"_s;
    ASSERT_TRUE(QDir().mkpath(f));
    writeBytes(f + u"/MoxDeskSubArc.qvr"_s, ";alt\r\n");
    // Opened before the rename, so from here on held means the folder itself and not whatever the
    // path leads to.
    const FolderAnchors::Frame held(f);
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE(QDir().rename(f, away));
    ASSERT_TRUE(QDir().mkpath(f));
    writeBytes(f + u"/MoxDeskSubArc.qvr"_s, ";andere\r\n");
    // A second mark in unusual case: clearing matches names regardless of case, and it must not
    // reach this one either.
    writeBytes(f + u"/moxdeskdataarc.QVR"_s, ";andere\r\n");

    const MailArcDescriptorValues v{"Vertrieb", "common/Vertrieb", "A1B2C3", {}, {}};
    ASSERT_OK(WriteMailArcDescriptorFile(held, 1, v, true));
    // Replacing went to the renamed folder: its old sub descriptor is gone and the root descriptor
    // stands there alone.
    EXPECT_EQ(QDir(away).entryList(QDir::Files | QDir::Hidden), QStringList{"MoxDeskRootArc.qvr"});
    EXPECT_TRUE(MailArcDescriptorIsOf(held, 1, v));
    DeleteMailArcDescriptors(held);
    EXPECT_TRUE(QDir(away).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // The folder now under the old name keeps both files byte for byte, after the write as well as
    // after the clearing.
    EXPECT_EQ(readBytes(f + u"/MoxDeskSubArc.qvr"_s), ";andere\r\n");
    EXPECT_EQ(readBytes(f + u"/moxdeskdataarc.QVR"_s), ";andere\r\n");
}

TEST_F(Descriptors, ReadingTakesTheLastMatchingFileAndSplitsAtTheFirstEquals)
{
    // Two descriptors in one folder make the order of reading visible. GetMailArcKind would answer
    // 2 here, while ReadMailArcDescriptor reads the address descriptor.
    put("MoxDeskSubArc.qvr", ";MOX Desk Mail Subarchive\r\nArchiveDisplayName=Sub\r\n");
    put("MoxDeskAddrArc.qvr", ";MOX Desk Address Archive\r\n  ArchiveDisplayName = Adr \r\nArchiveFullPath=a=b\r\n"
                              "archivefullpath=x\r\nArchiveDirName=D1\r\n");
    auto v = ReadMailArcDescriptor(FolderAnchors::Frame(
        FolderAnchors::Frame::noFolder, folder())); // the address descriptor is read, not the sub-archive's
    EXPECT_EQ(v[0], QVariant(false));               // the key with a blank before "=" is unknown
    // Only the first "=" separates key and value, so the value may contain more of them. The later
    // line with the key in lower case does not replace it.
    EXPECT_EQ(v[1].toString(), "a=b");
    EXPECT_EQ(v[4].toString(), "D1");

    QTemporaryDir other;
    writeBytes(other.path() + "/MoxDeskRootArc.qvr", ";x\r\nArchiveFullPath=p\r\n");
    v = ReadMailArcDescriptor(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, other.path()));
    // A key the file does not have gives false and not an empty string, so callers must test for
    // it before using the text.
    EXPECT_EQ(v[0], QVariant(false));
    EXPECT_EQ(v[1].toString(), "p");
}

TEST_F(Descriptors, EntryDescriptorIsBesideThePageWhateverTheFolderIsCalled)
{
    // The extension is replaced only at the very end of the path and only in lower case:
    // "Mail.HTM" gets ".add" appended. A plain search for ".htm" would hit the folder
    // "alt.htm-Kopie" and name a file in another place.
    const std::pair<const char*, const char*> cases[] = {
        {"/a/Mail_inf.htm", "/a/Mail_inf.add"},
        {"/a/alt.htm-Kopie/Mail.htm", "/a/alt.htm-Kopie/Mail.add"},
        {"/a/Mail.HTM", "/a/Mail.HTM.add"},
        {"/a/alt.htm-Kopie/Mail", "/a/alt.htm-Kopie/Mail.add"},
    };
    for (const auto& [page, add] : cases) {
        SCOPED_TRACE(page);
        EXPECT_EQ(EntryDescriptorPath(page), QString(add));
    }

    QDir(folder()).mkdir("alt.htm-Kopie");
    // Puts an entry into such a folder, with a date that cannot be parsed, so the path rule is
    // tested through the readers as well.
    put("alt.htm-Kopie/Mail.add",
        "Subject=Hallo\r\nDate=kein Datum\r\nHTML=HTMLMails\\Mail.htm\r\nAttachments=\"a\",\"b\"\r\n");
    const auto header = ReadMailArcEntryHeader(folder() + "/alt.htm-Kopie/Mail.htm");
    EXPECT_EQ(header[0].toString(), "Hallo");
    // A bad date gives an invalid value at its place and does not spoil the subject read before
    // it.
    EXPECT_FALSE(header[2].isValid());
    const auto parts = ReadMailArcEntryComponents(folder() + "/alt.htm-Kopie/Mail.htm");
    EXPECT_EQ(parts[0].toString(), "HTMLMails\\Mail.htm");
    // The stored list has each name in quotes with commas between; the split gives the bare names
    // in the same order.
    EXPECT_EQ(SplitAttachmentList(parts[3].toString()), (QStringList{"a", "b"}));
}

TEST_F(Descriptors, ValuesWithLineBreaksCannotForgeLines)
{
    EntryDescriptor d;
    // A subject comes from the mail and may hold anything. Written as it is, its second line would
    // be read as the entry's attachment list.
    d.subject = "a\r\nAttachments=..\\x";
    d.date = QDateTime(QDate(2004, 3, 5), QTime(14, 7, 9));
    d.flags = 3;
    const QByteArray text = EntryDescriptorText(d);
    // CR and LF each became a blank, so the subject stays on its own line and the count is that of
    // the descriptor's regular lines.
    EXPECT_EQ(text.count("\r\n"), 12);
    EXPECT_TRUE(text.contains("Subject=a  Attachments=..\\x\r\n"));
    EXPECT_TRUE(text.contains("Date=05.03.2004 14:07:09\r\n"));
    put("e.add", text);
    // No attachments were set, so the reader must find none; the text inside the subject has not
    // turned into a key.
    EXPECT_EQ(ReadMailArcEntryComponents(folder() + "/e.htm")[3], QVariant());
}

TEST_F(Descriptors, ValuesOutsideTheCodePageReadBackAsWritten)
{
    // "会" is U+4F1A, decimal 20250, and is stored as "&#20250;". If a value already contains that
    // text literally, its "&" is stored as "&#38;", so decoding gives back the literal text and
    // not the character.
    const std::pair<const char*, const char*> cases[] = {
        {"Grüße à Élan", "Grüße à Élan"},
        {"会议 😀", "&#20250;&#35758; &#128512;"},
        {"A&B &#65; &#x41;", "A&B &#65; &#x41;"},     // no reference the reader would decode: unchanged
        {"&#20250; &#38;", "&#38;#20250; &#38;#38;"}, // literally so: kept apart from what the writer makes
        {"a\\b\r\nc", "a\\b  c"},
    };
    for (const auto& [value, stored] : cases) {
        SCOPED_TRACE(value);
        const QString v = QString::fromUtf8(value);
        EXPECT_EQ(EncodeDescriptorValue(v), QString::fromUtf8(stored));
        // Encoding and decoding together must give the value again, except that each character of
        // a line break has become a blank.
        EXPECT_EQ(DecodeDescriptorValue(EncodeDescriptorValue(v)), QString(v).replace(u"\r\n"_s, u"  "_s));
    }

    EntryDescriptor d;
    // A voice entry ends with its own VOICE and COMMENT lines, which are checked below.
    d.kind = EntryDescriptor::Voice;
    d.subject = u"会议 😀_Call-from-李-to-Zentrale"_s;
    d.from = u"李"_s;
    d.to = u"Zentrale"_s;
    d.date = QDateTime(QDate(2004, 3, 5), QTime(14, 7, 9));
    d.voice = u"VoiceMails\\x.wav"_s;
    d.comment = u"Comments\\x.txt"_s;
    const QByteArray text = EntryDescriptorText(d);
    // A character that the code page cannot hold would typically end up as "?", so its absence
    // shows that the names went through the references.
    EXPECT_FALSE(text.contains('?')) << text.toStdString();
    // A voice mail names its comment as a fax does.
    EXPECT_TRUE(text.endsWith("VOICE=VoiceMails\\x.wav\r\nCOMMENT=Comments\\x.txt\r\n")) << text.toStdString();
    put("x.add", text);
    const auto header = ReadMailArcEntryHeader(folder() + "/x.htm");
    EXPECT_EQ(header[0].toString(), d.subject);
    EXPECT_EQ(header[3].toString(), d.from);
    EXPECT_EQ(header[6].toString(), d.comment);

    // The archive's own descriptor uses the same encoding, so its display name and path must
    // survive in the same way.
    ASSERT_OK(WriteMailArcDescriptorFile(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder()), 2,
                                         {u"Ablage 日本"_s, u"common/Ablage 日本"_s, u"ABLAGE"_s, {}, {}}, true));
    EXPECT_EQ(ReadMailArcDescriptor(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder()))[0].toString(),
              u"Ablage 日本"_s);
    EXPECT_EQ(ReadMailArcDescriptor(FolderAnchors::Frame(FolderAnchors::Frame::noFolder, folder()))[1].toString(),
              u"common/Ablage 日本"_s);
}

TEST_F(Descriptors, EveryClassOfCharacterReadsBackAsWrittenAndNamesAsTheirFiles)
{
    struct Case
    {
        const char* name;
        QString ch;
        // Empty stands for "unchanged", so only rows whose character is turned into a blank or "?"
        // need to fill it.
        QString readBack; ///< what a value holding it gives back; the character itself when empty
    };
    const QString blank = u" "_s;
    // Controls, including the C1 range, and the two Unicode line separators become blanks. Half a
    // surrogate pair is no character and becomes "?". Other characters outside the code page, even
    // noncharacters, are kept as references.
    const Case cases[] = {
        {"C0", u"\x01"_s, blank},
        {"tab", u"\t"_s, blank},
        {"line feed", u"\n"_s, blank},
        {"DEL", u"\x7f"_s, blank},
        {"C1 NEL", u"\x85"_s, blank},
        {"C1 undefined in 1252", u"\x81"_s, blank},
        {"C1 last", u"\x9f"_s, blank},
        {"line separator", u"\u2028"_s, blank},
        {"paragraph separator", u"\u2029"_s, blank},
        {"no-break space", u"\u00a0"_s, {}},
        {"ideographic space", u"\u3000"_s, {}},
        {"zero width space", u"\u200b"_s, {}},
        {"byte-order mark", u"\ufeff"_s, {}},
        {"noncharacter FFFE", u"\ufffe"_s, {}},
        {"noncharacter FFFF", u"\uffff"_s, {}},
        {"noncharacter FDD0", u"\ufdd0"_s, {}},
        {"noncharacter of plane 1", QString::fromUcs4(U"\U0001FFFE", 1), {}},
        {"last code point", QString::fromUcs4(U"\U0010FFFF", 1), {}},
        {"surrogate pair", u"😀"_s, {}},
        {"lone high surrogate", QString(QChar(0xD800)), u"?"_s},
        {"lone low surrogate", QString(QChar(0xDC00)), u"?"_s},
        {"euro (1252 0x80)", u"€"_s, {}},
        {"Y diaeresis (1252 0x9F)", u"Ÿ"_s, {}},
        {"umlaut", u"ü"_s, {}},
        {"Greek", u"Ω"_s, {}},
        {"CJK", u"中"_s, {}},
        {"ampersand", u"&"_s, {}},
    };
    // Bytes Windows-1252 leaves undefined: a strict reader (Python's codec) refuses them.
    const QByteArray undefined("\x81\x8d\x8f\x90\x9d");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The character is tried in the middle, at the start and at the end, because trimming acts
        // only on the last two.
        for (const QString& value : QStringList{u"a"_s + c.ch + u"b"_s, c.ch + u"b"_s, u"a"_s + c.ch}) {
            const QString expected = DescriptorReadBack(value);
            // Trimmed as stored: a blank at either end goes, a character stored as a reference stays.
            QString want = QString(value).replace(c.ch, c.readBack.isEmpty() ? c.ch : c.readBack);
            // The no-break space exists in Windows-1252, is stored as itself and so is trimmed
            // like a blank. The ideographic space is stored as a reference and is not trimmed: "a"
            // followed by U+3000 reads back whole, "a" followed by U+00A0 as "a".
            while (want.startsWith(u' ') || want.startsWith(u'\u00a0'))
                want.remove(0, 1);
            while (want.endsWith(u' ') || want.endsWith(u'\u00a0'))
                want.chop(1);
            EXPECT_EQ(expected, want);
            // The stored text must already fit the code page, so encoding it has nothing left to
            // replace. The bytes are then checked one by one for control codes and undefined
            // values.
            const QByteArray bytes = Cp1252::encode(EncodeDescriptorValue(value));
            EXPECT_EQ(Cp1252::decode(bytes), EncodeDescriptorValue(value)) << "nothing lost to the code page";
            for (const char b : bytes)
                EXPECT_FALSE(undefined.contains(b) || (uchar(b) < 32)) << int(uchar(b));
        }

        // Every name made of such a text is one a descriptor gives back as the file is called.
        const QString subject = c.ch + u"Rechnung"_s + c.ch + u"April"_s;
        const QString base = EntryBaseName(subject);
        const QString attachment = AttachmentFileName(u"Beleg"_s + c.ch + u".pdf"_s, 0, true);
        for (const QString& name : QStringList{base, attachment}) {
            // If reading changed a name, the descriptor would point to a file that does not exist.
            // File names must therefore be fixed points of the read-back, which is stricter than
            // what is asked of a subject.
            EXPECT_EQ(DescriptorReadBack(name), name) << name.toStdString();
            for (const QChar n : name)
                EXPECT_FALSE(DescriptorBlanks(n)) << name.toStdString();
        }
        EntryDescriptor d;
        // The subject keeps its raw character while all file names are derived from the cleaned
        // base, as in a real entry, so both kinds of value are tested in one descriptor.
        d.subject = subject;
        d.pageName = base + u".htm"_s;
        d.descriptorName = base + u".add"_s;
        d.eml = u"Eml\\"_s + base + u".eml"_s;
        d.comment = u"Comments\\"_s + base + u".txt"_s;
        d.attachments = {u"Attachments\\"_s + attachment};
        writeBytes(folder() + u'/' + d.descriptorName, EntryDescriptorText(d));
        const auto parts = ReadMailArcEntryComponents(folder() + u'/' + d.pageName);
        EXPECT_EQ(parts[1].toString(), d.eml);
        EXPECT_EQ(parts[5].toString(), d.pageName);
        EXPECT_EQ(parts[7].toString(), d.comment);
        EXPECT_EQ(SplitAttachmentList(parts[3].toString()), d.attachments);
        // The subject is compared with its read-back form, not with the original, since blanks may
        // have replaced characters in it.
        EXPECT_EQ(ReadMailArcEntryHeader(folder() + u'/' + d.pageName)[0].toString(), DescriptorReadBack(subject));
    }
}

TEST_F(Descriptors, TheReadBackProvesTheNamedFilesHoldThisEntry)
{
    struct Case
    {
        const char* name;
        // Spoils an otherwise correct entry. It runs after the files and digests are made and
        // before the descriptor is written: a changed file no longer fits its digest, and a
        // changed name goes into the descriptor.
        std::function<void(const QString& folder, EntryDescriptor& d, EntryDigests& digests)> change;
        QString mismatch; ///< what the read-back names; "" for none
    };
    const Case cases[] = {
        {"as written", [](const QString&, EntryDescriptor&, EntryDigests&) {}, {}},
        {"a file holding another entry",
         [](const QString& f, EntryDescriptor&, EntryDigests&) { writeBytes(f + "/Eml/Rechnung.eml", "Mail 2"); },
         u"Eml\\Rechnung.eml"_s},
        {"a name the descriptor holds as another entry's",
         [](const QString& f, EntryDescriptor& d, EntryDigests& digests) {
             // The descriptor stores DEL as a blank, so its EML line names "Rechnung .eml", a file
             // that holds "Mail 2". The intended file is there with a matching digest, so only
             // comparing the names read back shows the fault; the result therefore names the
             // field, "EML=".
             d.eml = u"Eml\\Rechnung\x7f.eml"_s;
             writeBytes(f + u"/Eml/Rechnung\x7f.eml"_s, "Mail 1");
             digests.insert(d.eml, EntryFileDigest("Mail 1"));
             writeBytes(f + "/Eml/Rechnung .eml", "Mail 2");
         },
         u"EML=Eml\\Rechnung\x7f.eml"_s},
        {"a file gone",
         [](const QString& f, EntryDescriptor&, EntryDigests&) { QFile::remove(f + "/Comments/Rechnung.txt"); },
         u"Comments\\Rechnung.txt"_s},
        {"a link to the same bytes",
         [](const QString& f, EntryDescriptor&, EntryDigests&) {
             // The link's target has the right bytes, so the digest alone would be satisfied. An
             // entry must own its file, and a link is reported like a wrong one.
             writeBytes(f + "/elsewhere.eml", "Mail 1");
             QFile::remove(f + "/Eml/Rechnung.eml");
             QFile::link(f + "/elsewhere.eml", f + "/Eml/Rechnung.eml");
         },
         u"Eml\\Rechnung.eml"_s},
        {"a name outside the folder",
         [](const QString& f, EntryDescriptor& d, EntryDigests&) {
             // The file exists and holds the comment's own bytes, so the mismatch is not due to a
             // missing file.
             d.comment = u"..\\Rechnung.txt"_s;
             writeBytes(f + "/../Rechnung.txt", "Notiz");
         },
         u"..\\Rechnung.txt"_s},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, e1, e2 and so on, so that files changed for one case do not
        // touch the next.
        const QString f = folder() + u"/e%1"_s.arg(++row);
        QDir().mkpath(f + "/Eml");
        QDir().mkpath(f + "/Comments");
        EntryDescriptor d;
        d.subject = u"Rechnung"_s;
        d.date = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
        d.flags = 2;
        d.pageName = u"Rechnung.htm"_s;
        d.descriptorName = u"Rechnung.add"_s;
        d.eml = u"Eml\\Rechnung.eml"_s;
        d.comment = u"Comments\\Rechnung.txt"_s;
        EntryDigests digests;
        // Digests are keyed by the name as the descriptor has it, with backslashes; only the path
        // on disk uses "/". Looking one up by the slash form would find nothing.
        for (const auto& [name, bytes] :
             {std::pair{d.pageName, QByteArray("<html>")}, {d.eml, "Mail 1"}, {d.comment, "Notiz"}}) {
            writeBytes(f + u'/' + BackslashToSlash(name), bytes);
            digests.insert(name, EntryFileDigest(bytes));
        }
        c.change(f, d, digests);
        writeBytes(f + "/Rechnung.add", EntryDescriptorText(d));
        EXPECT_EQ(EntryDescriptorMismatch(f + "/Rechnung.htm", d, digests), c.mismatch);
    }
}

TEST(DescriptorDates, ReadAsTheGeneralParserReadsThem)
{
    // The hand-read form must agree with the parser on every text, good or bad.
    const char* const cases[] = {
        "01.01.2024 08:00:00", "31.12.1999 23:59:59", "29.02.2024 12:30:05", "29.02.2023 12:30:05",
        "31.04.2024 10:00:00", "01.13.2024 10:00:00", "00.01.2024 10:00:00", "01.01.2024 24:00:00",
        "01.01.2024 10:60:00", "1.01.2024 10:00:00x", "31.03.2024 02:30:00", "27.10.2024 02:30:00",
        "01.01.2024T10:00:00", "01.01.2024 10:00",    "01.01.2024",          "",
        "ab.cd.efgh ij:kl:mn", "01.01.0000 10:00:00", "01.01.2024 1a:00:00",
    };
    // The list mixes valid dates with impossible days, months and hours, missing parts and stray
    // letters. 29.02. is valid in 2024 but not in 2023. In a Central European zone 02:30 does not
    // exist on 31.03.2024 and occurs twice on 27.10.2024, so both readers must settle these in the
    // same way.
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const QDateTime want = QDateTime::fromString(QString::fromLatin1(text), u"dd.MM.yyyy HH:mm:ss"_s);
        const QDateTime got = ParseMailArcDate(QString::fromLatin1(text));
        EXPECT_EQ(got.isValid(), want.isValid());
        // For a bad text it is enough that both refuse it. A good one must also have the same time
        // specification and be written back as the very text it came from.
        if (want.isValid()) {
            EXPECT_EQ(got, want);
            EXPECT_EQ(got.timeSpec(), want.timeSpec());
            EXPECT_EQ(MailArcDateText(got), QString::fromLatin1(text));
        }
    }
}

TEST(MailArcOwnFiles, HelperFilesAreRecognised)
{
    // Case is ignored, and a descriptor is recognised without its extension too. The list below
    // marks the limit: "add" is a name and not an extension, and neither "index.html" nor
    // "autorun.inf" counts.
    for (const char* own :
         {"INDEX2.HTML", "petrel.exe", "x.ADD", "MoxDeskSubArc.qvr", "a.smtp", "MoxDeskDataArc", "Suchindex.js"})
        EXPECT_TRUE(IsMailArcOwnFile(own)) << own;
    for (const char* other : {"index.html", "autorun.inf", "Mail.htm", "ohnepunkt", "add", "suche.html"})
        EXPECT_FALSE(IsMailArcOwnFile(other)) << other;
}

// ---- design files and autorun -------------------------------------------------------------

class DesignFiles : public ::testing::Test
{
protected:
    // Lays out a small design: the sections differ in slash direction, blanks around "=" and
    // commas, and hold one missing picture, one path that leaves the folder and one "files" line
    // placed too far down.
    void SetUp() override
    {
        QDir(design.path()).mkpath("img");
        writeBytes(design.path() + "/img/logo.gif", "GIF");
        writeBytes(design.path() + "/a.css", "css");
        writeBytes(design.path() + "/b.css", "css");
        writeBytes(design.path() + "/Test.ini",
                   "[Messages]\r\nform=x.htm\r\npictures = img\\logo.gif\r\nfiles=a.css\r\n"
                   "[FAX]\r\npictures=img/logo.gif, fehlt.gif ,a.css\r\n\r\n"
                   "[Voice]\r\nform=v\r\nx=1\r\ny=2\r\nfiles=b.css\r\n"
                   "[TreeIndex]\r\nfiles=../geheim.txt,a.css\r\n");
    }
    // True only if reading gave a result and that result is true; an error and a partial failure
    // both come out as false.
    bool read(int section, const QString& name = "Test")
    {
        const auto copied = ReadTemplateIniSection(section, FolderAnchors::Frame(out.path()), design.path(), name, {});
        return copied && *copied;
    }
    QTemporaryDir design, out;
};

TEST_F(DesignFiles, SectionFilesAreCopiedOnceIntoSubFolders)
{
    EXPECT_TRUE(read(DesignSection::Messages));
    EXPECT_EQ(readBytes(out.path() + "/img/logo.gif"), "GIF");
    EXPECT_EQ(readBytes(out.path() + "/a.css"), "css");
    // Stands for a file the user has adapted in the target. The second run finds it there, leaves
    // it alone and still reports success.
    writeBytes(out.path() + "/a.css", "eigene");
    EXPECT_TRUE(read(DesignSection::Messages));
    EXPECT_EQ(readBytes(out.path() + "/a.css"), "eigene");
}

TEST_F(DesignFiles, FailuresMakeTheResultFalseWithoutStoppingTheOthers)
{
    EXPECT_FALSE(read(DesignSection::Fax)); // a missing picture; the others are still copied
    EXPECT_TRUE(QFile::exists(out.path() + "/img/logo.gif"));
    EXPECT_TRUE(QFile::exists(out.path() + "/a.css"));

    EXPECT_TRUE(read(DesignSection::Voice)); // "files" on the fourth line after the header is not read
    EXPECT_FALSE(QFile::exists(out.path() + "/b.css"));

    EXPECT_FALSE(read(DesignSection::TreeIndex)); // no item leaves the design folder
    EXPECT_FALSE(QFile::exists(out.path() + "/../geheim.txt"));

    // A section missing from the file and a missing design file are failures too, not empty
    // successes.
    EXPECT_FALSE(read(DesignSection::MessageIndexByDate)); // no such section
    EXPECT_FALSE(read(DesignSection::Messages, "Fehlt"));
}

TEST_F(DesignFiles, APictureFolderThatIsALinkOutTakesNothingThroughIt)
{
    QTemporaryDir outside;
    // The design would write "img/logo.gif", and following this link would put the picture outside
    // the target folder.
    ASSERT_TRUE(QFile::link(outside.path(), out.path() + "/img"));
    EXPECT_FALSE(read(DesignSection::Messages)); // the picture's folder leads out of the one held: a failure
    // Hidden and system entries are listed as well, so even a temporary file left on the other
    // side of the link would be found.
    EXPECT_TRUE(QDir(outside.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    EXPECT_EQ(readBytes(out.path() + "/a.css"), "css"); // the other items are still copied
}

TEST_F(DesignFiles, AutorunFileIsWrittenAndOnlyOursIsRemoved)
{
    const QDateTime now(QDate(2024, 7, 1), QTime(10, 0, 0));
    // The launcher lies in the design folder without an extension and is copied as "petrel.exe",
    // the name the autorun file starts.
    writeBytes(design.path() + "/petrel", "ELF");
    RecordingErrorLog log;
    WriteAutorunInf(FolderAnchors::Frame(out.path()), true, design.path(), now, {});
    // The function gives no result that is checked here, so the log is how the test learns of a
    // failure.
    EXPECT_EQ(log.count(), 0);
    EXPECT_EQ(readBytes(out.path() + "/autorun.inf"),
              "[autorun]\r\nopen=petrel.exe index.html\r\nicon=petrel.exe\r\n"
              "\r\n\r\n;MOX Desk Mail-Archiv\r\n;Created 01.07.2024 10:00:00\r\n");
    EXPECT_EQ(readBytes(out.path() + "/petrel.exe"), "ELF");

    // Without the launcher the autorun file is still written.
    QTemporaryDir bare;
    // A design without a launcher is a normal case and logs nothing, unlike the copy that fails
    // below.
    WriteAutorunInf(FolderAnchors::Frame(bare.path()), true, bare.path() + "/nichts", now, {});
    EXPECT_TRUE(QFile::exists(bare.path() + "/autorun.inf"));
    EXPECT_FALSE(QFile::exists(bare.path() + "/petrel.exe"));
    EXPECT_EQ(log.count(), 0);
    // A launcher that cannot be copied (its name taken by a folder) leaves a start naming a missing
    // program: told, not let go.
    QTemporaryDir taken;
    ASSERT_TRUE(QDir(taken.path()).mkdir("petrel.exe"));
    WriteAutorunInf(FolderAnchors::Frame(taken.path()), true, design.path(), now, {});
    EXPECT_TRUE(QFile::exists(taken.path() + "/autorun.inf"));
    ASSERT_EQ(log.count(), 1);
    EXPECT_TRUE(log.entries[0].subject.endsWith("/petrel.exe")) << log.entries[0].subject.toStdString();
    // Emptied so that the count at the end covers only the calls that follow.
    log.entries.clear();

    QTemporaryDir foreign;
    writeBytes(foreign.path() + "/autorun.inf", "[autorun]\r\nopen=setup.exe\r\n");
    writeBytes(foreign.path() + "/petrel.exe", "fremd");
    // With false the function removes instead of writing. This autorun file has other content than
    // ours, so it stays, and so does the program beside it, although its name is the one we use.
    WriteAutorunInf(FolderAnchors::Frame(foreign.path()), false, design.path(), now, {});
    EXPECT_TRUE(QFile::exists(foreign.path() + "/autorun.inf"));
    EXPECT_TRUE(QFile::exists(foreign.path() + "/petrel.exe"));

    // Read-only, as files copied from such a medium often are. It must go all the same, and the
    // launcher with it, without an entry in the log.
    QFile(out.path() + "/autorun.inf").setPermissions(QFileDevice::ReadOwner);
    WriteAutorunInf(FolderAnchors::Frame(out.path()), false, design.path(), now, {});
    EXPECT_FALSE(QFile::exists(out.path() + "/autorun.inf"));
    EXPECT_FALSE(QFile::exists(out.path() + "/petrel.exe"));
    EXPECT_EQ(log.count(), 0);
}

} // namespace

#include "mailarchive/mailarcmarking.h"
#include "reports/htmlescape.h"

namespace {

TEST(MailArcMarking, ADescriptorsTextReadsBackAsWrittenInOnePass)
{
    // What TextToHtml wrote comes back as the text was, whatever reference it looks like.
    for (const QString& text : {u"Müller & Söhne © 2024"_s, u"&lt; ist kein <"_s, u"&amp;amp;"_s,
                                u"Zeile 1\r\nZeile 2 <BR> \"zitiert\""_s, u"Ärger über Öl, Straße"_s}) {
        SCOPED_TRACE(text.toStdString());
        // The text "&lt; ist kein <" shows why one pass matters: its first part must come back as
        // "&lt;", and decoding the result once more would make it "<". A line break returns as CR
        // and LF, while a "<BR>" typed in the text stays text.
        EXPECT_EQ(HtmlToTextMailArchive(TextToHtml(text, true)), text);
    }
    // A descriptor written elsewhere may use any reference HTML knows.
    EXPECT_EQ(HtmlToTextMailArchive(u"Caf&eacute; &ndash; &#8364; 5<br>Ende"_s), u"Café – € 5\r\nEnde"_s);
}

} // namespace
