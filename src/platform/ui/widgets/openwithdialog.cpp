#include "platform/ui/widgets/openwithdialog.h"

#include "platform/shell/processlauncher.h"
#include "platform/ui/uiport.h"
#include "platform/ui/widgets/widgetui.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <optional>

namespace DesktopApps {

std::optional<DesktopApp> parse(const QString& id, const QByteArray& content)
{
    DesktopApp app;
    app.id = id;
    QString nameDe, nameDeDe;
    bool inEntry = false;
    for (const QByteArray& raw : content.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QStringLiteral("Type") && value != QStringLiteral("Application"))
            return std::nullopt;
        if ((key == QStringLiteral("NoDisplay") || key == QStringLiteral("Hidden")) && value == QStringLiteral("true"))
            return std::nullopt;
        if (key == QStringLiteral("Name"))
            app.name = value;
        else if (key == QStringLiteral("Name[de]"))
            nameDe = value;
        else if (key == QStringLiteral("Name[de_DE]"))
            nameDeDe = value;
        else if (key == QStringLiteral("Exec"))
            app.exec = value;
        else if (key == QStringLiteral("MimeType"))
            app.mimeTypes = value.split(u';', Qt::SkipEmptyParts);
    }
    if (!nameDeDe.isEmpty())
        app.name = nameDeDe;
    else if (!nameDe.isEmpty())
        app.name = nameDe;
    if (app.exec.isEmpty() || app.name.isEmpty())
        return std::nullopt;
    return app;
}

QList<DesktopApp> forMimeType(const QString& mimeType)
{
    QList<DesktopApp> apps;
    QSet<QString> seen;
    // The user's folder first: its entries hide the system's of the same id.
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString id = QDir(folder).relativeFilePath(path).replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            seen.insert(id);
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
                continue;
            const auto app = parse(id, file.readAll());
            if (app && app->mimeTypes.contains(mimeType))
                apps.append(*app);
        }
    }
    std::sort(apps.begin(), apps.end(),
              [](const DesktopApp& a, const DesktopApp& b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
    return apps;
}

QStringList command(const QString& exec, const QString& file)
{
    QStringList out;
    for (const QString& argument : ProcessLauncher::splitCommand(exec)) {
        if (argument == QStringLiteral("%f") || argument == QStringLiteral("%F") || argument == QStringLiteral("%u")
            || argument == QStringLiteral("%U")) {
            out << file;
            continue;
        }
        QString text;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            if (argument.at(i) == u'%' && i + 1 < argument.size()) {
                const QChar code = argument.at(++i);
                if (code == u'%')
                    text += u'%';
                else if (code == u'f' || code == u'F' || code == u'u' || code == u'U')
                    text += file;
                continue; // other field codes are dropped
            }
            text += argument.at(i);
        }
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

} // namespace DesktopApps

OpenWithDialog::OpenWithDialog(UiPort& ui, const QString& file, QWidget* parent)
    : QDialog(parent)
    , m_ui(ui)
    , m_file(file)
{
    setObjectName(QStringLiteral("OpenWithDialog"));
    setWindowTitle(QStringLiteral("Öffnen mit"));
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(QStringLiteral("Wählen Sie das Programm, mit dem die Datei \"%1\" geöffnet werden soll:")
                                  .arg(QFileInfo(file).fileName()),
                              this);
    prompt->setWordWrap(true);
    layout->addWidget(prompt);
    AppList = new QListWidget(this);
    AppList->setObjectName(QStringLiteral("AppList"));
    m_apps = DesktopApps::forMimeType(QMimeDatabase().mimeTypeForFile(file).name());
    for (const auto& app : std::as_const(m_apps)) {
        auto* item = new QListWidgetItem(QIcon::fromTheme(app.id.chopped(8)), app.name, AppList);
        item->setToolTip(app.exec);
    }
    if (AppList->count() > 0)
        AppList->setCurrentRow(0);
    layout->addWidget(AppList);

    auto* buttons = new QHBoxLayout;
    OtherButton = new QPushButton(QStringLiteral("Anderes Programm…"), this);
    OtherButton->setObjectName(QStringLiteral("OtherButton"));
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    OKButton->setEnabled(AppList->count() > 0);
    CancelButton = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    buttons->addWidget(OtherButton);
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    resize(420, 360);

    connect(OKButton, &QPushButton::clicked, this, &OpenWithDialog::startSelected);
    connect(AppList, &QListWidget::itemDoubleClicked, this, &OpenWithDialog::startSelected);
    connect(OtherButton, &QPushButton::clicked, this, &OpenWithDialog::chooseOther);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void OpenWithDialog::startSelected()
{
    const int row = AppList->currentRow();
    if (row < 0 || row >= m_apps.size())
        return;
    const QStringList command = DesktopApps::command(m_apps.at(row).exec, m_file);
    if (!command.isEmpty())
        ProcessLauncher::current().startDetached(command.first(), command.mid(1));
    accept();
}

void OpenWithDialog::chooseOther()
{
    const auto program = m_ui.openFileName(QStringLiteral("Programm auswählen"), QString(), QStringLiteral("/usr/bin"));
    if (!program || program->isEmpty())
        return;
    ProcessLauncher::current().startDetached(*program, {m_file});
    accept();
}

void installOpenWithDialog(WidgetUi& ui)
{
    ui.setOpenWithHandler([&ui](const QString& path) {
        OpenWithDialog dialog(ui, path);
        dialog.exec();
    });
}
