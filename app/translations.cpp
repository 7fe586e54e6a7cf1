#include "translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace zn::app {

QLocale ui_locale(const QLocale& system) {
  // Qt reports both C and POSIX as the C language.
  if (system.language() == QLocale::C) return QLocale(QLocale::Japanese, QLocale::Japan);
  return system;
}

QString qt_translations_folder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

std::unique_ptr<QTranslator> install_qt_translations(const QLocale& locale, const QString& folder) {
  auto translator = std::make_unique<QTranslator>();
  // Tries qtbase_ja_JP.qm, then qtbase_ja.qm, and so on along the locale's languages.
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) return nullptr;
  if (!QCoreApplication::installTranslator(translator.get())) return nullptr;
  QLocale::setDefault(locale);
  return translator;
}

}  // namespace zn::app
