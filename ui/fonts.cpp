// The interface font: Segoe UI where the system has it, a metric-close free face elsewhere.
#include "ui/fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

void use_interface_font()
{
    const QString segoe = QStringLiteral("Segoe UI");
    if (!QFontDatabase::families().contains(segoe, Qt::CaseInsensitive))
        QFont::insertSubstitution(segoe, QStringLiteral("Liberation Sans"));
    QFont f = QApplication::font();
    f.setFamily(segoe);
    QApplication::setFont(f);
}
