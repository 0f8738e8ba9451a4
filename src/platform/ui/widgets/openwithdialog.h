#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QListWidget;
class QPushButton;
class UiPort;
class WidgetUi;

/** @brief A desktop entry that can open a file. */
struct DesktopApp
{
    QString id;   ///< "org.gnome.TextEditor.desktop"
    QString name; ///< the German name where the entry has one
    QString exec;
    QStringList mimeTypes;
};

namespace DesktopApps {
/** Parses one desktop entry; nullopt for hidden, NoDisplay or non-application entries. */
std::optional<DesktopApp> parse(const QString& id, const QByteArray& content);
/** The applications of the XDG folders whose MimeType lists the type, by name, each id once. */
QList<DesktopApp> forMimeType(const QString& mimeType);
/** The Exec line as an argument vector for the file: %f %F %u %U become it, %% a "%", other codes go. */
QStringList command(const QString& exec, const QString& file);
} // namespace DesktopApps

/**
 * @brief "Öffnen mit": the programs that declare the file's type, and "Anderes Programm…"
 * to pick an executable. Starts the choice through ProcessLauncher.
 */
class OpenWithDialog : public QDialog
{
    Q_OBJECT
public:
    OpenWithDialog(UiPort& ui, const QString& file, QWidget* parent = nullptr);

    QListWidget* AppList = nullptr;
    QPushButton* OtherButton = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    const QList<DesktopApp>& apps() const { return m_apps; }

    /** Starts the chosen program on the file and closes. */
    void startSelected();
    void chooseOther();

private:
    UiPort& m_ui;
    QString m_file;
    QList<DesktopApp> m_apps;
};

/** Makes the program's UiPort answer openWith with this dialog. */
void installOpenWithDialog(WidgetUi& ui);
