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

void InitViewTabs(QTabBar& strip, int count)
{
    while (strip.count() > 0)
        strip.removeTab(0);
    for (int i = 0; i < count; ++i) {
        strip.addTab(QString());
        strip.setTabToolTip(i, u"<frei>"_s);
    }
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
