#pragma once

#include <QLocale>
#include <QTranslator>

/**
 * @brief Qt's own texts and dialogs in German whatever the machine's locale: German as the
 * default locale and Qt's German translations while this object lives.
 *
 * One per program, created after the QApplication. The file pickers format their sizes and dates
 * themselves (WidgetUi), since Qt's file model takes the machine's locale for them.
 */
class GermanQt
{
public:
    GermanQt();
    ~GermanQt();
    GermanQt(const GermanQt&) = delete;
    GermanQt& operator=(const GermanQt&) = delete;

    /** False when Qt's German translations are missing: Qt's own texts stay English. */
    bool translated() const { return m_installed; }

private:
    QLocale m_previous;
    QTranslator m_translator;
    bool m_installed = false;
};
