#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The variables of a design's templates ("%ARCMOX_…%") and how a page is made of them: in one pass
// over the template's own text, each value put in as it stands and never read again. So a subject,
// a name, an address or an attachment that holds the name of a variable, or a place of the way on,
// shows as the mail gives it and fills nothing.

/** Every variable the entry writers and the index run fill. */
enum class DesignVar
{
    Title,
    Subject,
    From,
    To,
    Time,
    ArcDate,
    Copyright,
    Comment,
    Content,
    MsgComment,
    Eml,
    AttLinks,
    Fax,
    Voice,
    NavLinks,
    Thread,
    PrevDate,
    NextDate,
    PrevThread,
    NextThread,
    IdxBack,
    IdxFolder,
    IdxArcDate,
    SearchLink,
    IdxPages,
    IdxLinks,
    Count_
};

inline constexpr int kDesignVarCount = int(DesignVar::Count_);

/** The variable as a template writes it: "%ARCMOX_TITLE%". */
QString DesignVariableText(DesignVar v);

/** The variable of a name without its percent signs ("ARCMOX_THREAD"); none for another name. */
std::optional<DesignVar> DesignVariableNamed(QStringView name);

/** The values of a template's variables; a variable without one stays in the page as it stands. */
class DesignValues
{
public:
    /** The later value of a variable replaces the earlier one. */
    void set(DesignVar v, const QString& value) { m_values[size_t(v)] = value; }
    const std::optional<QString>& value(DesignVar v) const { return m_values[size_t(v)]; }

    /** The template with every occurrence of each variable that has a value replaced by it, in one pass. */
    QString fill(QStringView templateText) const;

private:
    std::array<std::optional<QString>, kDesignVarCount> m_values;
};

/** A template and the values of its variables, made into the page once all of them are known. */
class DesignPage
{
public:
    DesignPage() = default;
    explicit DesignPage(QString templateText)
        : m_template(std::move(templateText))
    {}

    void set(DesignVar v, const QString& value) { m_values.set(v, value); }
    /** The page: the template with the values in. */
    QString text() const { return m_values.fill(m_template); }

private:
    QString m_template;
    DesignValues m_values;
};
