/*
 * Fills the view tab strip and the drive toolbar. Both functions empty their widget first, so they
 * can be called again without doubling entries.
 */
#include "mainwindow/standins.h"

#include "dvhost/dvarchive.h"
#include "panes/picturetable.h"
#include "platform/ui/widgets/vblistview.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>
#include <QTabBar>
#include <QToolBar>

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

void InitDriveBar(QToolBar& bar)
{
    bar.clear();
    QStringList roots{QDir::rootPath(), QDir::homePath()};
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        const QString root = v.rootPath();
        // Keeps only ready volumes under /media or /mnt, which leaves out system mounts such as
        // /proc; a root already listed is not added twice.
        if (v.isValid() && v.isReady() && !roots.contains(root)
            && (root.startsWith(u"/media"_s) || root.startsWith(u"/mnt"_s)))
            roots << root;
    }
    for (const QString& root : roots) {
        const bool home = root == QDir::homePath();
        // A volume is labelled by its last path element: /media/usb becomes "usb".
        const QString text = home ? u"Home"_s : root == QDir::rootPath() ? u"/"_s : QFileInfo(root).fileName();
        QAction* a = bar.addAction(PB::instance().picture(home ? u"IconGroup"_s : u"IconHd"_s), text);
        // The object name carries the full mount point, since the label alone does not identify
        // the volume.
        a->setObjectName(root);
        a->setToolTip(root);
    }
}

} // namespace standin
