#include "mainwindow/standins.h"

#include "common/appcontext.h"
#include "dvhost/dvarchive.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/maincontrols.h"
#include "panes/picturetable.h"
#include "platform/ui/widgets/vblistview.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTabBar>

#include "panes/widgets/pb.h"
#include <algorithm>

using namespace Qt::StringLiterals;

namespace standin {

int FillArchiveView(VbListView& view, const DvArchive& archive, const DvArchive& root,
                    const SystemArchiveTable& systemArchives)
{
    VbListModel& m = *view.listModel();
    m.clearItems();
    if (archive.isNull())
        return 0;
    const QString shownId = archive.ArchiveID().value_or(QString());
    if (shownId.compare(root.ArchiveID().value_or(QString()), Qt::CaseInsensitive) != 0)
        m.addItem({u"T10"_s, u"[..]"_s, {}, 3, QString(), false, {}});
    auto subs = archive.SubArchives();
    if (!subs)
        return 0;
    struct Entry
    {
        QString name;
        QString id;
        int icon;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < subs->Count(); ++i) {
        auto sub = subs->Item(i);
        if (!sub)
            continue;
        const QString id = sub->ArchiveID().value_or(QString());
        int icon = PictureTable::LinkArchiveIcon;
        if (!sub->IsLink())
            icon = PictureTable::ArchiveIconBase
                   + systemArchives.classify(id, QFileInfo::exists(QDir(id).filePath(u"access.ini"_s)));
        entries.push_back({sub->DisplayName().value_or(id), id, icon});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
    int n = 0;
    for (const Entry& e : entries)
        m.addItem({u"T2%1A"_s.arg(++n), e.name, {}, e.icon, e.id, false, {}});
    if (m.count() > 0)
        view.selectItem(1);
    return 0;
}

int FillFileView(VbListView& view, const QString& folder)
{
    VbListModel& m = *view.listModel();
    m.clearItems();
    QDir dir(folder);
    if (!dir.exists())
        return 0;
    if (!dir.isRoot())
        m.addItem({QDir::cleanPath(dir.absoluteFilePath(u".."_s)), u" [..]"_s, {}, 3, u"T10"_s, false, {}});
    const auto time = [](const QFileInfo& fi) { return fi.lastModified().toString(u"dd.MM.yyyy HH:mm:ss"_s); };
    int n = 0;
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        m.addItem(
            {fi.absoluteFilePath() + QDir::separator(), fi.fileName(), {time(fi)}, 1, u"T2%1"_s.arg(++n), false, {}});
    int files = 0;
    const QLocale german(QLocale::German, QLocale::Germany);
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        const QString size = german.toString(double(fi.size()) / 1024.0, 'f', 1) + u" KB"_s;
        m.addItem({fi.fileName(), fi.fileName(), {time(fi), size}, 4, u"T3%1"_s.arg(++n), false, {}});
        ++files;
    }
    if (m.count() > 0)
        view.selectItem(1);
    return files;
}

void InitViewTabs(QTabBar& strip, int count)
{
    while (strip.count() > 0)
        strip.removeTab(0);
    for (int i = 0; i < count; ++i) {
        strip.addTab(QString());
        strip.setTabToolTip(i, u"<frei>"_s);
    }
}

QString ArchiveSelectionInfo(const VbListView& view, const DvArchive& shown, bool administrator)
{
    const QList<int> selected = view.selectedPositions();
    if (selected.isEmpty())
        return {};
    const VbListModel::Item* item = view.listModel()->item(selected.first());
    if (!item)
        return {};
    if (!administrator)
        return item->text;
    if (item->key.mid(1, 1) == u"1"_s)
        return shown.ArchiveID().value_or(QString());
    return item->tag;
}

QStringList& navigationCalls()
{
    static QStringList calls;
    return calls;
}

void SelectFileInFSView(FrmMain& main, const QString& filePath)
{
    navigationCalls() << u"SelectFileInFSView(%1)"_s.arg(filePath);
    const QFileInfo file(filePath);
    AppContext::current().session.FileViewPath = file.absolutePath();
    main.RefreshFSView();
    VbListView& view = *main.controls()->RFSView;
    if (const int position = view.listModel()->indexOfKey(file.fileName()); position > 0)
        view.selectItem(position);
}

void FindEntryOfFSFile(FrmMain& main, const QString& filePath, bool reread)
{
    navigationCalls() << u"FindEntryOfFSFile(%1, %2)"_s.arg(filePath, reread ? u"True"_s : u"False"_s);
    Session& s = AppContext::current().session;
    auto archive = s.DvSession.GetArchiveByDir(QFileInfo(filePath).absolutePath());
    if (!archive)
        return;
    s.LeftArchive = *archive;
    main.UpdateLeftPane();
}

} // namespace standin
