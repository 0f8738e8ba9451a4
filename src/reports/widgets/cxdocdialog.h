#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QPushButton;
struct AppContext;

/**
 * @brief Asks whether sub-archives are included, then runs the report its opener hands it.
 *
 * Modes: 2 documentation, 3 statistics of the selected archive, 4 message statistics of the
 * selection (caption only; the worker decides what is written). Cancel, closing and losing the
 * activation unload it without running anything; the worker runs after the dialog has gone.
 */
class CxDocDialog : public QDialog
{
    Q_OBJECT
public:
    using Worker = std::function<void(bool includeSubArchives)>;

    CxDocDialog(AppContext& ctx, int docMode, Worker worker, QWidget* parent = nullptr);

    /** Shows the dialog modally; after OK the worker runs once it has unloaded. */
    void run();

    QCheckBox* InpSubArc = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

protected:
    void done(int result) override;
    bool event(QEvent* e) override;

private:
    AppContext& m_ctx;
    Worker m_worker;
    bool m_unloaded = false;
};
