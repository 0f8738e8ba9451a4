#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class Tundra;

/** @brief The about box: name, version, build date and copyright; its picture opens Tundra. */
class Info : public QDialog
{
    Q_OBJECT
public:
    explicit Info(QWidget* parent = nullptr);
    ~Info() override;

    QLabel* L_Name = nullptr;
    QLabel* L_Version = nullptr;
    QLabel* L_Date = nullptr;
    QLabel* Tolm = nullptr;
    QPushButton* OkButton = nullptr;

    /** "MOX Desk 1.52" */
    static QString nameText();
    /** "Build: 1.52.005" */
    static QString versionText();

    /** The picture's click: hides the box and shows Tundra, which closes the box when it goes. */
    void tolmClicked();

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void unload();
    bool m_unloaded = false;
};

/** @brief A quotation for a few seconds; closes after 15 s, on its button or when it loses the focus, and takes the about box with it. */
class Tundra : public QDialog
{
    Q_OBJECT
public:
    explicit Tundra(Info* info, QWidget* parent = nullptr);

    QPlainTextEdit* QuoteText = nullptr;
    QLabel* Image1 = nullptr;
    QTimer* CloseTimer = nullptr;
    QPushButton* Focus = nullptr;

    void done(int result) override;

protected:
    bool event(QEvent* event) override;

private:
    QPointer<Info> m_info;
};
