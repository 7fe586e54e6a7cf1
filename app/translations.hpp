// Qt's own texts (the file dialog's "Look in", "Open", "Cancel", the message box's buttons,
// the context menus) in the user's language, so that the window's Japanese is not broken by
// English wherever Qt draws a text of its own.
#pragma once

#include <QLocale>
#include <QString>
#include <QTranslator>

#include <memory>

namespace zn::app {

// The language Qt's texts are shown in: the system's locale, except that a system without one
// (the C or POSIX locale of a bare terminal or a service) gets Japanese, the window's language.
QLocale ui_locale(const QLocale& system);

// Debian's folder of Qt's translations (qt6-translations-l10n), as Qt was built to find it.
QString qt_translations_folder();

// Loads Qt's own catalogue (qtbase_<language>.qm) for `locale` from `folder`, installs it in
// the application and makes `locale` the default for the numbers and dates Qt formats. Returns
// the installed translator, which stays in force as long as it lives; null when the folder
// holds no catalogue for the language, in which case nothing at all is changed. Needs a
// QCoreApplication.
std::unique_ptr<QTranslator> install_qt_translations(const QLocale& locale, const QString& folder);

}  // namespace zn::app
