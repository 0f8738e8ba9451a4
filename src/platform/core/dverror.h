#pragma once

#include <QString>
#include <expected>
#include <functional>
#include <type_traits>

/** @brief A failure as the program reports it: a VB-style number and a German text. */
struct DvError
{
    qint32 number = 0;
    QString text;
    /**
     * The errno a system call failed with, where one did; 0 for a failure of another kind (a file
     * that reads as garbage, a missing right). Lets a caller tell "refused" from "damaged" without
     * reading the text.
     */
    int osError = 0;

    // The failure as reported: how it was told is detail, and callers compare what the user reads.
    friend bool operator==(const DvError& a, const DvError& b) { return a.number == b.number && a.text == b.text; }
};

template <typename T>
using DvResult = std::expected<T, DvError>;

/** Convenience for `return fail(53, u"Datei nicht gefunden"_s);` */
inline std::unexpected<DvError> fail(qint32 number, QString text)
{
    return std::unexpected(DvError{number, std::move(text)});
}

/**
 * The value of a result mapped by fn, or its failure: std::expected::transform, which GCC 12's
 * library lacks. `return mapValue(Field(id), &DvValue::toText);`
 */
template <typename T, typename Fn>
auto mapValue(const DvResult<T>& r, Fn&& fn) -> DvResult<std::remove_cvref_t<std::invoke_result_t<Fn, const T&>>>
{
    if (!r)
        return std::unexpected(r.error());
    return std::invoke(std::forward<Fn>(fn), *r);
}
