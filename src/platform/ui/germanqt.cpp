/*
 * Makes German the process-wide default locale and installs Qt's German translator, then reverses
 * both on destruction.
 */
#include "platform/ui/germanqt.h"

#include <QCoreApplication>
#include <QLibraryInfo>

GermanQt::GermanQt()
{
    const QLocale german(QLocale::German, QLocale::Germany);
    QLocale::setDefault(german);
    if (m_translator.load(german, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        m_installed = QCoreApplication::installTranslator(&m_translator);
}

GermanQt::~GermanQt()
{
    if (m_installed)
        QCoreApplication::removeTranslator(&m_translator);
    // Member initialisation captured this locale before the constructor body changed the default.
    QLocale::setDefault(m_previous);
}
