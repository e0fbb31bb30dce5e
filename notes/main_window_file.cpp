// Main window: roadbook save and open, the save-changes question, and the digital export.
#include "app/main_window.h"

// Routes the save, open and digital export commands to _not_available with their labels, and turns
// the save question into a yes-or-no answer for its caller.
bool MainWindow::salva_roadbook()
{
    _not_available(QStringLiteral("Salva roadbook"));
    return false;
}

void MainWindow::apri_roadbook() { _not_available(QStringLiteral("Apri roadbook")); }

bool MainWindow::warning_chiudiSovrascrivi()
{
    const auto r = prompter().question(this, QStringLiteral("Modifica in corso"),
                                       QStringLiteral("Vuoi salvare le modifiche? "),
                                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                       QMessageBox::Yes, QMessageBox::Warning);
    // Yes returns whatever salva_roadbook returns, so a save that gives false counts like Cancel;
    // No returns true.
    if (r == QMessageBox::Yes)
        return salva_roadbook();
    return r == QMessageBox::No;
}

QString MainWindow::_slug(const QString &text) { return text; }
void MainWindow::esporta_digitale() { _not_available(QStringLiteral("Esporta digitale")); }
