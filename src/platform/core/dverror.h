#pragma once

#include <QString>
#include <expected>

/** @brief A failure as the program reports it: a VB-style number and a German text. */
struct DvError
{
    qint32 number = 0;
    QString text;

    friend bool operator==(const DvError&, const DvError&) = default;
};

template <typename T>
using DvResult = std::expected<T, DvError>;

/** Convenience for `return fail(53, u"Datei nicht gefunden"_s);` */
inline std::unexpected<DvError> fail(qint32 number, QString text)
{
    return std::unexpected(DvError{number, std::move(text)});
}
