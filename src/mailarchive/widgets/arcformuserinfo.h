#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
struct MailArchiveOptions;
struct Settings;

/**
 * @brief "Benutzerinformationen": the copyright and comment texts of exported mail archives.
 * OK writes both back and into the running export's texts; the busy state stays as it is.
 */
class ArcFormUserInfo : public QDialog
{
    Q_OBJECT
public:
    ArcFormUserInfo(Settings& settings, MailArchiveOptions& options, QWidget* parent = nullptr);

    QPlainTextEdit* ArcFormCopyRight = nullptr;
    QPlainTextEdit* ArcFormComment = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    void apply();

    Settings& m_settings;
    MailArchiveOptions& m_options;
};
