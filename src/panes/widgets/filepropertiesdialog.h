#pragma once

#include <QDialog>

/** @brief The properties of a file or folder: name, type, size, times, owner, group, mode, access list. */
class FilePropertiesDialog : public QDialog
{
    Q_OBJECT
public:
    /** Shows the window for path modally; 0 when the path cannot be read (nothing shown), else 42. */
    static int showFor(const QString& path, int kind, QWidget* parent = nullptr);

    FilePropertiesDialog(const QString& path, QWidget* parent = nullptr);
    bool valid() const { return m_valid; }

private:
    bool m_valid = false;
};
