#include "shell/mainwindow.h"

#include "ui_mainwindow.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

namespace {

const QString kLanguageKey = QStringLiteral("language");
const QString kEnglishTranslation = QStringLiteral(":/i18n/fekm_en.qm");

QString codeOf(MainWindow::Language language)
{
    return language == MainWindow::Language::English ? QStringLiteral("en") : QStringLiteral("tr");
}

} // namespace

std::optional<MainWindow::Language> MainWindow::languageFromCode(const QString &code)
{
    if (code == codeOf(Language::Turkish))
        return Language::Turkish;
    if (code == codeOf(Language::English))
        return Language::English;
    return std::nullopt;
}

void MainWindow::setUpLanguageMenu()
{
    auto *group = new QActionGroup(this); // exclusive
    group->addAction(ui->actionTurkish);
    group->addAction(ui->actionEnglish);
    ui->actionTurkish->setChecked(true);
    // The choice remembered from the last start; without one, the system's locale's.
    const auto remembered = languageFromCode(QSettings().value(kLanguageKey).toString());
    setLanguage(remembered.value_or(languageForLocale(QLocale::system())));
}

MainWindow::Language MainWindow::languageForLocale(const QLocale &locale)
{
    // The C and POSIX locales (and no locale at all) are a server's or a container's, whose
    // messages are English. Türkçe is the program's own texts: the language of any other locale
    // it has no translation for.
    const QLocale::Language language = locale.language();
    return language == QLocale::English || language == QLocale::C ? Language::English : Language::Turkish;
}

QLocale MainWindow::numberLocale(Language language)
{
    return language == Language::English ? QLocale(QLocale::English, QLocale::UnitedStates)
                                         : QLocale(QLocale::Turkish, QLocale::Turkey);
}

void MainWindow::setLanguage(Language language)
{
    (language == Language::English ? ui->actionEnglish : ui->actionTurkish)->setChecked(true);
    // The numbers the window writes itself (the axes, f, the panel, the status line) follow the
    // language, not the machine's locale: one format per language. The log lines keep theirs.
    QLocale::setDefault(numberLocale(language));
    setLocale(numberLocale(language));
    if (language == currentLanguage)
        return;

    // The form's instruction text in the FEKM pane follows the language; a trace stays as it was
    // written. Re-applying the form's texts first shows whether the pane holds the instruction.
    QPlainTextEdit *pane = ui->plainTextEdit;
    const QString shown = pane->toPlainText();
    ui->retranslateUi(this);
    const bool showsInstruction = pane->toPlainText() == shown;

    if (language == Language::English) {
        if (!translator) {
            translator = new QTranslator(this);
            if (!translator->load(kEnglishTranslation))
                qWarning("The English texts (%s) could not be loaded", qPrintable(kEnglishTranslation));
        }
        QCoreApplication::installTranslator(translator);
    } else {
        QCoreApplication::removeTranslator(translator);
    }
    currentLanguage = language;
    // The application posts the change to its windows; take it now, so that the texts are set
    // when this returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    if (!showsInstruction)
        pane->setPlainText(shown);
}

void MainWindow::on_actionTurkish_triggered()
{
    setLanguage(Language::Turkish);
    QSettings().setValue(kLanguageKey, codeOf(Language::Turkish));
}

void MainWindow::on_actionEnglish_triggered()
{
    setLanguage(Language::English);
    QSettings().setValue(kLanguageKey, codeOf(Language::English));
}

namespace {

const QString kRulesKey = QStringLiteral("fekmRules");

} // namespace

void MainWindow::setUpRulesMenu()
{
    auto *group = new QActionGroup(this); // exclusive
    group->addAction(ui->actionOriginalRules);
    group->addAction(ui->actionUnitFreeRules);
    // The choice remembered from the last start, by the words fekm-compare uses; anything unknown
    // is the original rules.
    const QString remembered = QSettings().value(kRulesKey).toString();
    setFekmRules(remembered == QLatin1String(rulesWord(FekmRules::UnitFree)) ? FekmRules::UnitFree
                                                                             : FekmRules::Original);
}

void MainWindow::setFekmRules(FekmRules rules)
{
    currentRules = rules;
    (rules == FekmRules::UnitFree ? ui->actionUnitFreeRules : ui->actionOriginalRules)->setChecked(true);
    ui->doubleSpinBox->setValue(defaultRadiusFactor(rules));
}

void MainWindow::on_actionOriginalRules_triggered()
{
    chooseRules(FekmRules::Original);
}

void MainWindow::on_actionUnitFreeRules_triggered()
{
    chooseRules(FekmRules::UnitFree);
}

void MainWindow::chooseRules(FekmRules rules)
{
    if (runInProgress) {
        // The run keeps the rules it started with, and so does the menu.
        (currentRules == FekmRules::UnitFree ? ui->actionUnitFreeRules : ui->actionOriginalRules)
            ->setChecked(true);
        return;
    }
    setFekmRules(rules);
    QSettings().setValue(kRulesKey, QString::fromLatin1(rulesWord(rules)));
}

void MainWindow::followDataRules(FekmRules rules)
{
    if (QSettings().contains(kRulesKey) || rules == currentRules || runInProgress)
        return;
    // f follows the rules unless the user has set it.
    const double f = ui->doubleSpinBox->value();
    const bool fUntouched = f == defaultRadiusFactor(currentRules);
    setFekmRules(rules);
    if (!fUntouched)
        ui->doubleSpinBox->setValue(f);
}
