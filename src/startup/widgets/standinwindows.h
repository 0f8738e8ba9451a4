#pragma once
// Windows of later work that the start-up opens before they exist. Each keeps the name, caption
// and controls the start-up relies on; whoever builds the real one deletes it here.

#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

namespace standin {

/** The offline-migration dialog: "Offline-Migration" with its button "Migration starten". */
class MigrationDialog : public QDialog
{
public:
    explicit MigrationDialog(QWidget* parent = nullptr)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("MigrationDialog"));
        setWindowTitle(QStringLiteral("Offline-Migration"));
        BtnStartMig = new QPushButton(QStringLiteral("Migration starten"), this);
        BtnStartMig->setObjectName(QStringLiteral("BtnStartMig"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(BtnStartMig);
    }

    QPushButton* BtnStartMig = nullptr;
};

} // namespace standin
