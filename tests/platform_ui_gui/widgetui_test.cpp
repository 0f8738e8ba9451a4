#include "platform/ui/germanqt.h"
#include "platform/ui/widgets/widgetui.h"

#include "qstring_print.h"

#include <QClipboard>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QStringList buttonTexts(const QMessageBox& box)
{
    QStringList texts;
    for (QAbstractButton* b : box.buttons())
        texts << b->text();
    texts.sort();
    return texts;
}

TEST(WidgetUi, MessageBoxesHaveGermanButtons)
{
    const struct
    {
        int style;
        QStringList texts;
        const char16_t* defaultText;
    } cases[] = {
        {VbMsg::OKOnly, {u"OK"_s}, u"OK"},
        {VbMsg::OKCancel | VbMsg::DefaultButton2, {u"Abbrechen"_s, u"OK"_s}, u"Abbrechen"},
        {VbMsg::YesNoCancel, {u"Abbrechen"_s, u"Ja"_s, u"Nein"_s}, u"Ja"},
        {VbMsg::YesNo | VbMsg::DefaultButton2, {u"Ja"_s, u"Nein"_s}, u"Nein"},
        {VbMsg::AbortRetryIgnore | VbMsg::DefaultButton3,
         {u"Abbrechen"_s, u"Ignorieren"_s, u"Wiederholen"_s},
         u"Ignorieren"},
        {VbMsg::RetryCancel, {u"Abbrechen"_s, u"Wiederholen"_s}, u"Wiederholen"},
    };
    for (const auto& c : cases) {
        auto box = WidgetUi::buildMessageBox(u"Text"_s, c.style, {});
        EXPECT_EQ(buttonTexts(*box), c.texts) << c.style;
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), QString::fromUtf16(c.defaultText)) << c.style;
        EXPECT_EQ(box->windowTitle(), u"MoxDesk"_s);
    }
    auto box = WidgetUi::buildMessageBox(u"<b>x</b>"_s, VbMsg::YesNo | VbMsg::Critical, u"Titel"_s);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->windowTitle(), u"Titel"_s);
}

TEST(WidgetUi, ClickedButtonGivesTheVbAnswer)
{
    const int style = VbMsg::YesNoCancel;
    auto box = WidgetUi::buildMessageBox(u"Speichern?"_s, style, {});
    QTimer::singleShot(0, box.get(), [&box] { box->button(QMessageBox::No)->click(); });
    box->exec();
    EXPECT_EQ(WidgetUi::answerOf(*box, style), VbMsg::No);
}

// Qt wraps a box's text at blanks and after "/" only and cuts a longer word at the box's edge.
TEST(WidgetUi, ABoxShowsItsTextWholeInsideTheScreen)
{
    const QChar zw(0x200B);
    const QString path = u"/srv/dorvan/Archive/Allgemein/Vertrieb/Angebote 2024/Kunde Nord"_s;
    const QString name(257, u'n');
    // A name pasted from a web page, with zero-width spaces of its own that break it nowhere useful.
    const QString pasted = zw + QString(130, u'n') + zw + QString(133, u'm');
    const struct
    {
        const char* name;
        QString text;
        bool asGiven; // the label holds the text unchanged
    } cases[] = {
        {"long name", u"Fehler bei Anlegen des Verzeichnisses "_s + name, false},
        {"long name with accents", u"Fehler bei Anlegen des Verzeichnisses "_s + QString(200, u'a') + u"\u0308"_s,
         false},
        {"two long names on lines of their own", name + u"\r\n"_s + name + u"\r\nexistiert nicht."_s, false},
        {"long name with zero-width spaces of its own", u"Fehler bei Anlegen des Verzeichnisses "_s + pasted, false},
        {"long path", u"Das Verzeichnis \r\n"_s + path + path + path + u"\r\nexistiert nicht. Neu anlegen?"_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto box = WidgetUi::buildMessageBox(c.text, VbMsg::Critical | VbMsg::OKOnly, u"Fehler"_s);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        auto* label = box->findChild<QLabel*>(u"qt_msgbox_label"_s);
        ASSERT_NE(label, nullptr);
        if (c.asGiven) {
            EXPECT_EQ(label->text(), c.text);
        }
        // Only invisible break chances added, the text's own kept, and the accent stays with its letter.
        EXPECT_EQ(QString(label->text()).remove(zw), QString(c.text).remove(zw));
        EXPECT_GE(label->text().count(zw), c.text.count(zw));
        EXPECT_FALSE(label->text().contains(u"\u200B\u0308"_s));
        // Nothing is cut: the widest line fits the label, every line its height, the box the screen.
        EXPECT_LE(label->minimumSizeHint().width(), label->width());
        EXPECT_LE(label->heightForWidth(label->width()), label->height());
        EXPECT_LE(box->frameGeometry().width(), box->screen()->availableGeometry().width());
    }
}

// What the user copies from the box is its text as given: the break chances added stay out, its own stay in.
TEST(WidgetUi, ABoxIsCopiedAsItsText)
{
    const QChar zw(0x200B);
    const QString prefix = u"Fehler bei Anlegen des Verzeichnisses "_s;
    const QString texts[] = {
        prefix + QString(257, u'n'),
        prefix + zw + QString(130, u'n') + zw + QString(133, u'm'),
        QString(100, u'n') + u"\r\n"_s + zw + QString(100, u'm') + u"\r\nexistiert nicht."_s,
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        auto box = WidgetUi::buildMessageBox(text, VbMsg::Critical | VbMsg::OKOnly, u"Fehler"_s);
        box->show();
        auto* label = box->findChild<QLabel*>(u"qt_msgbox_label"_s);
        ASSERT_NE(label, nullptr);
        ASSERT_NE(label->text(), text) << "no break chance added";
        // All of it: the label's text document holds a line end "\r\n" as one position.
        label->setSelection(0, int(label->text().size() - label->text().count(u"\r\n"_s)));
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
        // A part: as many characters of the text as the selection shows, less the ones added.
        label->setSelection(3, 60);
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
        const QString part = QGuiApplication::clipboard()->text();
        const QString shownPart = label->text().mid(3, 60);
        EXPECT_TRUE(text.mid(3).startsWith(part)) << part.toStdString();
        EXPECT_EQ(QString(part).remove(zw), QString(shownPart).remove(zw));
    }
}

TEST(WidgetUi, InputAndFileDialogs)
{
    auto input = WidgetUi::buildInputBox(u"Name:"_s, {}, u"alt"_s);
    EXPECT_EQ(input->okButtonText(), u"OK"_s);
    EXPECT_EQ(input->cancelButtonText(), u"Abbrechen"_s);
    EXPECT_EQ(input->textValue(), u"alt"_s);

    auto save = WidgetUi::buildFileDialog(true, u"Export"_s, u"CSV-Datei|*.csv|Alle Dateien (*.*)|*.*"_s, {});
    EXPECT_TRUE(save->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(save->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(save->nameFilters(), (QStringList{u"CSV-Datei (*.csv)"_s, u"Alle Dateien (*)"_s}));
    EXPECT_EQ(save->labelText(QFileDialog::Reject), u"Abbrechen"_s);
}

// The pickers show Qt's own texts, sizes and dates in German under the C locale of the tests, as
// the program shows them whatever the machine's locale.
TEST(WidgetUi, PickersAreGermanWhateverTheLocale)
{
    ASSERT_EQ(QLocale::system().language(), QLocale::C);
    const GermanQt german;
    ASSERT_TRUE(german.translated());
    QTemporaryDir dir(qEnvironmentVariable("MOX_TEST_ROOT") + u"/picker-XXXXXX"_s);
    const QDateTime stamp(QDate(2023, 12, 16), QTime(0, 45), QTimeZone("Europe/Berlin"));
    QFile file(dir.filePath(u"bericht.txt"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(46817, 'x'));
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"Ablage"_s));

    const struct
    {
        const char* name;
        std::unique_ptr<QFileDialog> dialog;
        const char* entry;
        const char16_t* size;
        const char16_t* accept;
    } cases[] = {
        {"open", WidgetUi::buildFileDialog(false, u"Öffnen"_s, u"Text|*.txt"_s, dir.path()), "bericht.txt",
         u"45,72 KiB", u"Öffnen"},
        {"save", WidgetUi::buildFileDialog(true, u"Speichern"_s, {}, dir.filePath(u"neu.txt"_s)), "bericht.txt",
         u"45,72 KiB", u"Speichern"},
        {"folder", WidgetUi::buildFolderDialog(u"Ordner"_s, dir.path()), "Ablage", u"", u"Auswählen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFileDialog& d = *c.dialog;
        EXPECT_TRUE(d.testOption(QFileDialog::DontUseNativeDialog));
        d.show();
        auto* view = d.findChild<QTreeView*>(u"treeView"_s);
        ASSERT_NE(view, nullptr);
        QModelIndex row;
        // The file model reads the folder on a thread of its own.
        const auto listed = [&] {
            const QAbstractItemModel* m = view->model();
            for (int r = 0; r < m->rowCount(view->rootIndex()); ++r)
                if (m->index(r, 0, view->rootIndex()).data().toString() == QLatin1String(c.entry))
                    row = m->index(r, 0, view->rootIndex());
            return row.isValid() && !row.siblingAtColumn(3).data().toString().isEmpty();
        };
        ASSERT_TRUE(QTest::qWaitFor(listed, 20000));
        EXPECT_EQ(row.siblingAtColumn(1).data().toString(), QString::fromUtf16(c.size));
        if (QLatin1String(c.entry) == u"bericht.txt") {
            EXPECT_EQ(row.siblingAtColumn(3).data().toString(), u"16.12.23 00:45"_s);
        }
        const QAbstractItemModel* m = view->model();
        EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), u"Größe"_s);
        EXPECT_EQ(m->headerData(3, Qt::Horizontal).toString(), u"Änderungsdatum"_s);
        EXPECT_EQ(d.findChild<QLabel*>(u"lookInLabel"_s)->text(), u"Suchen in:"_s);
        auto* buttons = d.findChild<QDialogButtonBox*>(u"buttonBox"_s);
        ASSERT_NE(buttons, nullptr);
        EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), u"Abbrechen"_s);
        EXPECT_EQ(d.labelText(QFileDialog::Accept), QString::fromUtf16(c.accept));
        d.reject();
    }
}

// At the size a picker opens with, each column is as wide as its German header and the texts of the
// rows listed (Qt sizes them for English ones), and all of them fit in the view.
TEST(WidgetUi, PickerColumnsFitTheirGermanTexts)
{
    const GermanQt german;
    ASSERT_TRUE(german.translated());
    QTemporaryDir dir(qEnvironmentVariable("MOX_TEST_ROOT") + u"/columns-XXXXXX"_s);
    // More folders than the view shows: its scroll bar takes room from the columns.
    constexpr int folders = 40;
    for (int i = 0; i < folders; ++i)
        ASSERT_TRUE(QDir(dir.path()).mkdir(u"Archiv %1"_s.arg(2000 + i)));
    QFile file(dir.filePath(u"adressen.csv"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1047000, 'x'));
    file.close();

    // Qt keeps the columns of the last picker for the next: one narrowed by the user stays narrow.
    {
        auto earlier = WidgetUi::buildFolderDialog(u"Ordner"_s, dir.path());
        earlier->show();
        QHeaderView* header = earlier->findChild<QTreeView*>(u"treeView"_s)->header();
        header->resizeSection(0, 350);
        header->resizeSection(2, 20);
        earlier->reject();
    }

    const struct
    {
        const char* name;
        std::unique_ptr<QFileDialog> dialog;
        int rows;
    } cases[] = {
        {"folder", WidgetUi::buildFolderDialog(u"Temporäres Verzeichnis"_s, dir.path()), folders},
        {"open", WidgetUi::buildFileDialog(false, u"Adressen-Import"_s, u"CSV-Datei|*.csv"_s, dir.path()), folders + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFileDialog& d = *c.dialog;
        d.show();
        auto* view = d.findChild<QTreeView*>(u"treeView"_s);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->isVisible());
        const QAbstractItemModel* m = view->model();
        // The file model lists the folder on a thread of its own and fills in the details later.
        const auto listed = [&] {
            if (m->rowCount(view->rootIndex()) != c.rows)
                return false;
            for (int r = 0; r < c.rows; ++r)
                if (m->index(r, 3, view->rootIndex()).data().toString().isEmpty()
                    || m->index(r, 2, view->rootIndex()).data().toString().isEmpty())
                    return false;
            return true;
        };
        ASSERT_TRUE(QTest::qWaitFor(listed, 20000));

        QHeaderView* header = view->header();
        const QFontMetrics headerFont(header->font());
        const QFontMetrics rowFont(view->font());
        const int headerMargin = 2 * view->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        const int rowMargin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
        QStringList cut;
        const auto measure = [&] {
            cut.clear();
            for (int col = 1; col < header->count(); ++col) {
                const QString title = m->headerData(col, Qt::Horizontal).toString();
                if (header->sectionSize(col) < headerFont.horizontalAdvance(title) + headerMargin)
                    cut << title;
                for (int r = 0; r < c.rows; ++r) {
                    const QString text = m->index(r, col, view->rootIndex()).data().toString();
                    if (header->sectionSize(col) < rowFont.horizontalAdvance(text) + rowMargin)
                        cut << text;
                }
            }
            cut.removeDuplicates();
            return cut.isEmpty() && header->length() <= view->viewport()->width()
                   && view->horizontalScrollBar()->maximum() == 0;
        };
        // The columns follow the rows on the next turn of the event loop.
        EXPECT_TRUE(QTest::qWaitFor(measure, 10000)) << cut.join(u", "_s).toStdString() << " / columns "
                                                     << header->length() << " in " << view->viewport()->width();
        EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), u"Typ"_s);
        // The name column stays usable: at least as wide as a name of 20 letters.
        EXPECT_GE(header->sectionSize(0), rowFont.horizontalAdvance(QString(20, u'w')));
        d.reject();
    }
}

} // namespace
