#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

/** The three values of one send-status code; all empty for a code without a row. */
struct SendStatusEntry
{
    QVariant isError;
    QVariant english;
    QVariant german;
};

/**
 * @brief Error flag and English and German text of each send-status code 0 to 99.
 *
 * Flat, three values per code, as the readers index it. Empty until filled.
 */
struct SendStatusTable
{
    QVariantList values;

    /** Fills all 300 values anew, discarding any earlier content. */
    void InitSendStatusTable();

    /** Positions 3n, 3n + 1, 3n + 2; a code outside 0–99 or an unfilled table gives empty values. */
    SendStatusEntry entry(int code) const;
};
