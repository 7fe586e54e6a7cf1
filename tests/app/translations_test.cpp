// Qt's own texts in the user's language: which language a system gets, the file dialog in
// Japanese once Qt's catalogue is installed, and nothing changed when no catalogue is found.
#include "translations.hpp"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

#include <string>
#include <vector>

#include "app/fixtures/app_fixture.hpp"

namespace zn::app::test {
namespace {

// Leaves the default locale as it found it, whatever a test installs.
class KeepDefaultLocale {
 public:
  // The QLocale held here was the default when the guard was built, so declaring the guard first
  // in a test undoes any default that install_qt_translations sets, and later tests start from the
  // same locale.
  ~KeepDefaultLocale() { QLocale::setDefault(saved_); }

 private:
  QLocale saved_;
};

// True when any UTF-16 unit lies in U+3040 to U+9FFF, the kana and CJK ideograph blocks. It tests
// that some Japanese is shown rather than the exact wording, so it holds whatever phrasing the
// catalogue uses.
bool has_japanese(const QString& s) {
  for (const QChar c : s)
    if (c.unicode() >= 0x3040 && c.unicode() <= 0x9fff) return true;
  return false;
}

TEST(Translations, TheSystemsLocaleDecidesAndJapaneseStandsInForNone) {
  struct Case {
    const char* name;
    QLocale system;
    QLocale::Language language;
  };
  // C and POSIX carry no language of their own, so ui_locale gives Japanese for them, while a
  // named locale keeps its language; for example, German stays German.
  const std::vector<Case> cases = {
      {"C", QLocale::c(), QLocale::Japanese},
      {"POSIX", QLocale(QStringLiteral("POSIX")), QLocale::Japanese},
      {"Japanese", QLocale(QLocale::Japanese, QLocale::Japan), QLocale::Japanese},
      {"American English", QLocale(QLocale::English, QLocale::UnitedStates), QLocale::English},
      {"German", QLocale(QLocale::German, QLocale::Germany), QLocale::German},
  };
  for (const Case& c : cases) EXPECT_EQ(ui_locale(c.system).language(), c.language) << c.name;
  EXPECT_EQ(ui_locale(QLocale::c()).territory(), QLocale::Japan);
}

TEST(Translations, TheFileDialogSpeaksJapaneseInASystemWithoutALocale) {
  KeepDefaultLocale keep;
  // A null result means no Japanese catalogue was found in the folder, and the assertion below
  // then stops the test and names the folder.
  const std::unique_ptr<QTranslator> translator = install_qt_translations(ui_locale(QLocale::c()), qt_translations_folder());
  ASSERT_NE(translator, nullptr) << "no qtbase_ja.qm in " << qt_translations_folder().toStdString();
  // Installing the catalogue also changes the default locale, which is why the test holds a
  // KeepDefaultLocale.
  EXPECT_EQ(QLocale().language(), QLocale::Japanese);

  // Qt's own dialog, as "参照" shows it where the platform has no dialog of its own.
  QFileDialog dialog(nullptr, QStringLiteral("IFCファイルを選択してください"), QString(), QStringLiteral("IFC Files (*.ifc)"));
  // Forces Qt's widget dialog, whose labels and button box exist as children that findChild can
  // reach by object name.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  struct Shown {
    const char* english;
    QString text;
  };
  // An absent child gives an empty text, which then fails has_japanese with the English name in
  // the message instead of crashing.
  auto label = [&dialog](const char* name) {
    const auto* l = dialog.findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QString();
  };
  const auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  auto button = [buttons](QDialogButtonBox::StandardButton which) {
    const QPushButton* b = buttons->button(which);
    return b ? b->text() : QString();
  };
  for (const Shown& s : std::vector<Shown>{{"Look in:", label("lookInLabel")},
                                           {"File name:", label("fileNameLabel")},
                                           {"Files of type:", label("fileTypeLabel")},
                                           {"Open", button(QDialogButtonBox::Open)},
                                           {"Cancel", button(QDialogButtonBox::Cancel)}})
    EXPECT_TRUE(has_japanese(s.text)) << s.english << " shows as \"" << s.text.toStdString() << "\"";
}

TEST(Translations, WithoutACatalogueNothingChanges) {
  KeepDefaultLocale keep;
  const QLocale before;
  TempDir empty;
  // An empty folder holds no catalogue, so the call gives null and must leave both the default
  // locale and the translations as they were.
  EXPECT_EQ(install_qt_translations(QLocale(QLocale::Japanese, QLocale::Japan),
                                    QString::fromStdString(empty.path().string())),
            nullptr);
  EXPECT_EQ(QLocale(), before);
  // With no matching translator installed, translate hands back its source text unchanged.
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(), "Look in:");
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const auto* look_in = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
  ASSERT_NE(look_in, nullptr);
  EXPECT_EQ(look_in->text().toStdString(), "Look in:");
}

}  // namespace
}  // namespace zn::app::test
