/*
 * Checks how the application style gets installed. main picks the mode from a flag, and most cases
 * run in a fresh child process of this executable, so application-wide state from one installation
 * cannot reach another. With a program name, the child builds a QApplication the way a start-up
 * does, applies the style while catching log messages, then runs InstalledLook against the live
 * application. The no-widget flags apply the style with no application, or with only a
 * QCoreApplication, and report through the exit code and stderr. TestInstall starts those children
 * through runSelf and judges their exit code and merged output, and it also checks palettes, fonts
 * and icons in its own process. verifyReadable is used on both sides.
 */
#include "appkit/Constants.h"
#include "appkit/Settings.h"
#include "common/LogCatcher.h"
#include "media/ProcessExit.h"
#include "style/AppStyle.h"
#include "style/ColorMath.h"
#include "style/SemanticPalette.h"
#include "style/StyleManager.h"
#include "style/TarnStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QProcess>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QtTest>

// Each installation runs in a process of its own, started the way a program starts: this
// program runs itself with "--program <name>" (checks of the installed look), with
// "--no-application" or with "--core-application" (what applyStyle does without widgets).

namespace {

const char programFlag[] = "--program";
const char noApplicationFlag[] = "--no-application";
const char coreApplicationFlag[] = "--core-application";
// Printed to stderr just before and after applyStyle in the no-widget runs, so the parent can cut
// out exactly what applyStyle wrote.
const char beginMarker[] = "-- applying --";
const char endMarker[] = "-- applied --";

struct ContrastRow {
    QPalette::ColorRole foreground;
    QPalette::ColorRole background; // NoRole: the window colour; Base: the composited base
    bool secondary;
};

// BrightText and PlaceholderText are the secondary rows. Link and PlaceholderText are read on the
// composited base, like Text.
const ContrastRow contrastRows[] = {
    {QPalette::WindowText, QPalette::NoRole, false}, {QPalette::Text, QPalette::Base, false},
    {QPalette::ButtonText, QPalette::Button, false}, {QPalette::HighlightedText, QPalette::Highlight, false},
    {QPalette::ToolTipText, QPalette::ToolTipBase, false}, {QPalette::BrightText, QPalette::NoRole, true},
    {QPalette::Link, QPalette::Base, false},          {QPalette::PlaceholderText, QPalette::Base, true},
};

// Allows one level per channel and ignores alpha.
bool near(const QColor &c, int r, int g, int b)
{
    return std::abs(c.red() - r) <= 1 && std::abs(c.green() - g) <= 1 && std::abs(c.blue() - b) <= 1;
}

QString describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Every text role reaches its target on its background, or is pure white or black.
void verifyReadable(const QPalette &palette)
{
    // The window colour comes from the Active group for every group, while Base and the other
    // backgrounds come from the group under check.
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Disabled text needs only 3.0; secondary rows need 3.0 in every group.
        const float textTarget = group == QPalette::Disabled ? 3.0f : 4.5f;
        for (const ContrastRow &row : contrastRows) {
            QColor background = window;
            if (row.background == QPalette::Base)
                background = effectiveBase(palette.color(group, QPalette::Base), window);
            else if (row.background != QPalette::NoRole)
                background = palette.color(group, row.background);
            const QColor foreground = palette.color(group, row.foreground);
            const float target = row.secondary ? 3.0f : textTarget;
            // A foreground that is exactly white or black passes even below the target.
            const bool extreme = foreground == QColor(Qt::white) || foreground == QColor(Qt::black);
            QVERIFY2(contrastRatio(foreground, background) >= target || extreme,
                     qPrintable(QStringLiteral("group %1 role %2: %3 on %4")
                                    .arg(group)
                                    .arg(row.foreground)
                                    .arg(describe(foreground), describe(background))));
        }
    }
}

} // namespace

// Runs inside the child process after applyStyle. look points at the AppStyle on runProgram's
// stack, which outlives qExec, and log holds only the messages caught during applyStyle.
class InstalledLook : public QObject {
    Q_OBJECT
public:
    InstalledLook(const QString &program, AppStyle *look, const QStringList &log)
        : program(program)
        , look(look)
        , log(log)
    {
    }

private slots:
    void programIdentity();
    void styleObject();
    void paletteColours();
    void readableRoles();
    void font();
    void cursorAndFontDirectory();
    void windowIcons();
    void semanticPalette();
    void quietApplication();

private:
    QString program;
    AppStyle *look;
    QStringList log;
};

void InstalledLook::programIdentity()
{
    QCOMPARE(QCoreApplication::applicationName(), program);
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Vantor"));
    const QString file = Settings::forApplication(program)->fileName();
    QCOMPARE(QFileInfo(file).fileName(), program + QStringLiteral(".ini"));
}

void InstalledLook::styleObject()
{
    QStyle *style = QApplication::style();
    QVERIFY(style);
    QCOMPARE(style->objectName(), QStringLiteral("TarnStyle"));
    QVERIFY(qobject_cast<TarnStyle *>(style));
    // The installed style must be the very object recorded in look, not a copy.
    QCOMPARE(style, static_cast<QStyle *>(look->style));
    // The application owns it now.
    QCOMPARE(style->parent(), static_cast<QObject *>(qApp));
}

void InstalledLook::paletteColours()
{
    const QPalette palette = QApplication::palette();
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    // Window and text allow one level of rounding per channel; the highlight and base must match
    // exactly.
    QVERIFY2(near(window, 48, 54, 54), qPrintable(describe(window)));
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    QVERIFY2(near(text, 236, 248, 248), qPrintable(describe(text)));
    QCOMPARE(palette.color(QPalette::Active, QPalette::Highlight), QColor(0xe8, 0x36, 0x36));
    // The dark highlighted text is readable as it stands: the near-black tint.
    QCOMPARE(palette.color(QPalette::Active, QPalette::HighlightedText),
             QColor::fromHslF(0.5f, 0.48f, 0.0125f, 1.0f).toRgb());
    QCOMPARE(palette.color(QPalette::Active, QPalette::Base), QColor(0, 0, 0, 64));
    // The link blue is too dark on the dark base: it was lightened, keeping its hue.
    const QColor link = palette.color(QPalette::Active, QPalette::Link);
    // The link must be lighter than the starting blue while its HSL hue stays within 3 degrees.
    QVERIFY(link.lightness() > QColor(42, 130, 218).lightness());
    QVERIFY(std::abs(link.hslHue() - QColor(42, 130, 218).hslHue()) <= 3);
}

void InstalledLook::readableRoles()
{
    verifyReadable(QApplication::palette());
}

void InstalledLook::font()
{
    const QFont font = QApplication::font();
    QCOMPARE(font.family(), QStringLiteral("Vantor Dosis"));
    QCOMPARE(font.pointSize(), 10);
    // The requested family is an alias; QFontInfo reports the family the font actually resolved
    // to.
    QCOMPARE(QFontInfo(font).family(), QStringLiteral("Dosis"));
    // The shipped files themselves load from the bundle.
    for (const QString &path : look->fonts) {
        QFile file(path);
        // Each bundled font file must open and be larger than 1000 bytes.
        QVERIFY2(file.open(QIODevice::ReadOnly) && file.size() > 1000, qPrintable(path));
    }
    // No font failed to load during applyStyle.
    for (const QString &message : log)
        QVERIFY2(!message.contains(QLatin1String("Could not load font")), qPrintable(message));
}

void InstalledLook::cursorAndFontDirectory()
{
    // applyStyle is expected to set the cursor flash time to 500 ms and QT_QPA_FONTDIR to the
    // root.
    QCOMPARE(QGuiApplication::styleHints()->cursorFlashTime(), 500);
    QCOMPARE(qgetenv("QT_QPA_FONTDIR"), QByteArray("/"));
}

// Kinds 0 to 3 must each give a non-empty icon, while 7 and -1 give a null pixmap. The installed
// kind is put back at the end.
void InstalledLook::windowIcons()
{
    QVERIFY(!QApplication::windowIcon().pixmap(32, 32).isNull());
    const qint8 kept = look->iconKind;
    for (qint8 kind : {0, 1, 2, 3}) {
        look->iconKind = kind;
        QVERIFY2(!look->windowIcon().pixmap(32, 32).isNull(), qPrintable(QString::number(kind)));
    }
    look->iconKind = 7;
    QVERIFY(look->windowIcon().pixmap(32, 32).isNull());
    look->iconKind = -1;
    QVERIFY(look->windowIcon().pixmap(32, 32).isNull());
    look->iconKind = kept;
}

void InstalledLook::semanticPalette()
{
    // applyStyle must have published a dark semantic palette for accentColor; it is both current
    // and what forAccent returns.
    const auto current = SemanticPalette::current();
    QVERIFY(current);
    QCOMPARE(current->accent, accentColor);
    QVERIFY(current->dark);
    QCOMPARE(current->window, QApplication::palette().color(QPalette::Window));
    QCOMPARE(SemanticPalette::forAccent(accentColor), current);
}

// The caught log must hold neither the applying-style line, which the verbose no-application run
// prints, nor any error.
void InstalledLook::quietApplication()
{
    for (const QString &message : log) {
        QVERIFY2(!message.contains(QLatin1String("Applying style")), qPrintable(message));
        QVERIFY2(!message.contains(QLatin1String("ERROR")), qPrintable(message));
    }
}

// Starts the program the way the tracker's and the game's start-ups do, then checks the look.
static int runProgram(int argc, char **argv, const QString &program)
{
    // Organization data is set before the QApplication exists; the application name is set after
    // it.
    QCoreApplication::setOrganizationName(organizationName);
    QCoreApplication::setOrganizationDomain(organizationDomain);
    QApplication app(argc, argv);
    QApplication::setApplicationName(organizationName + QLatin1Char(' ') + program);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vector/logo.svg")));
    const QSharedPointer<Settings> settings = Settings::forApplication(program);
    AppStyle look;
    QStringList log;
    {
        vantor::test::LogCatcher catcher;
        StyleManager().applyStyle(look);
        log = catcher.messages();
    }
    InstalledLook checks(program, &look, log);
    // qExec gets only the program path, so the child's own flags are never parsed as test options.
    QStringList arguments{QString::fromLocal8Bit(argv[0])};
    return QTest::qExec(&checks, arguments);
}

// Without widgets, applyStyle must install nothing: exit code 0 means the style still has no
// parent and resources were not loaded, and 3 means otherwise.
static int runWithoutWidgets(int argc, char **argv, bool coreApplication)
{
    std::unique_ptr<QCoreApplication> app;
    if (coreApplication)
        app = std::make_unique<QCoreApplication>(argc, argv);
    AppStyle look;
    StyleManager manager;
    // Only the run with no application at all is verbose; the parent expects its debug line
    // between the markers.
    manager.verbose = !coreApplication;
    fprintf(stderr, "%s\n", beginMarker);
    manager.applyStyle(look);
    fprintf(stderr, "%s\n", endMarker);
    // Nothing was installed: the style still belongs to the record.
    const int rc = look.style->parent() == nullptr && !look.resourcesLoaded ? 0 : 3;
    // Nothing took ownership of the style, so it is deleted here.
    delete look.style;
    return rc;
}

class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void perProgram_data();
    void perProgram();
    void withoutWidgets_data();
    void withoutWidgets();
    void missingFont();
    void greyAccent();
    void lightPalette();
    void iconBeforeResources();

private:
    // exitCode stays -1 when the child failed to start or did not exit normally; -2 marks an
    // invalid temporary directory.
    struct Run {
        int exitCode = -1;
        QString output;
    };
    Run runSelf(const QStringList &arguments);
};

// Starts this executable with the given arguments in an empty temporary working directory, with
// stdout and stderr merged into one output.
TestInstall::Run TestInstall::runSelf(const QStringList &arguments)
{
    QTemporaryDir directory;
    QProcess process;
    process.setWorkingDirectory(directory.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    Run run;
    if (!process.waitForStarted(60000))
        return run;
    // Generous: the machine may be loaded by parallel builds.
    process.waitForFinished(240000);
    run.output = QString::fromLocal8Bit(process.readAll());
    // A crash or kill leaves exitCode at -1.
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    // An invalid temporary directory overrides any exit code, because the run did not happen in a
    // fresh directory.
    if (!directory.isValid())
        run.exitCode = -2;
    return run;
}

void TestInstall::perProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("tracker") << QStringLiteral("Kelt");
    QTest::newRow("game") << QStringLiteral("Lumora");
}

void TestInstall::perProgram()
{
    QFETCH(QString, program);
    const Run run = runSelf({QString::fromLatin1(programFlag), program});
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    // The "Totals:" line printed by QTest shows that the child actually ran its checks, rather
    // than exiting early with 0.
    QVERIFY2(run.output.contains(QLatin1String("Totals:")), qPrintable(run.output));
}

void TestInstall::withoutWidgets_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<int>("warnings");
    // The number of no-application errors expected between the markers.
    QTest::newRow("no application") << QString::fromLatin1(noApplicationFlag) << 1;
    QTest::newRow("core application") << QString::fromLatin1(coreApplicationFlag) << 0;
}

void TestInstall::withoutWidgets()
{
    QFETCH(QString, flag);
    QFETCH(int, warnings);
    const Run run = runSelf({flag});
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    const int begin = run.output.indexOf(QLatin1String(beginMarker));
    const int end = run.output.indexOf(QLatin1String(endMarker));
    QVERIFY2(begin >= 0 && end > begin, qPrintable(run.output));
    // Keeps only the text between the end of the begin marker and the start of the end marker.
    const QString during = run.output.mid(begin + int(strlen(beginMarker)), end - begin - int(strlen(beginMarker)));
    QCOMPARE(during.count(QLatin1String("ERROR: No application found while applying styles")), warnings);
    QStringList lines = during.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The no-application run is verbose: its debug line comes first.
    if (warnings) {
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.first().contains(QLatin1String("Applying style app-wide")));
    } else {
        QVERIFY2(lines.isEmpty(), qPrintable(during));
    }
}

// Resources are registered first so that the bundled font path resolves. Loaded fonts are counted
// by probing font ids 0 to 63.
void TestInstall::missingFont()
{
    AppStyle look;
    look.registerResources();
    auto loadedFonts = [] {
        int loaded = 0;
        for (int id = 0; id < 64; ++id)
            loaded += QFontDatabase::applicationFontFamilies(id).isEmpty() ? 0 : 1;
        return loaded;
    };
    const int before = loadedFonts();
    const QString missing = QStringLiteral(":/fonts/Nowhere/none.ttf");
    vantor::test::LogCatcher catcher;
    // The missing path must log exactly one error carrying id -1, while the bundled path loads, so
    // the count rises by one.
    StyleManager().loadFonts({missing, QStringLiteral(":/fonts/Digital-7/digital-7 (mono).ttf")});
    QCOMPARE(catcher.count(QStringLiteral("ERROR: Could not load font for")), 1);
    QVERIFY(catcher.contains(QStringLiteral("ERROR: Could not load font for ") + missing + QStringLiteral("( -1 )")));
    QCOMPARE(loadedFonts(), before + 1);
    // The style was never installed, so this test owns it.
    delete look.style;
}

// Accents without a usable hue (grey, white, black) in both modes must leave every role valid in
// every group, keep the palette readable, and give valid on-base colours.
void TestInstall::greyAccent()
{
    for (const QColor &accent : {QColor(128, 128, 128), QColor(Qt::white), QColor(Qt::black)}) {
        for (int mode : {0, 1}) {
            const QPalette palette = AppStyle::buildPalette(mode, accent);
            for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                for (int role = 0; role < QPalette::NColorRoles; ++role)
                    QVERIFY2(palette.color(group, QPalette::ColorRole(role)).isValid(),
                             qPrintable(QStringLiteral("%1 mode %2 role %3").arg(accent.name()).arg(mode).arg(role)));
            verifyReadable(palette);
            const auto semantic = SemanticPalette::fromPalette(palette, accent, mode == 0);
            for (const QColor &c : semantic->onBaseColors)
                QVERIFY(c.isValid());
        }
    }
}

void TestInstall::lightPalette()
{
    const QPalette palette = AppStyle::buildPalette(1, accentColor);
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    QCOMPARE(window, QColor::fromHslF(0.5f, 0.06f, 0.92f, 1.0f).toRgb());
    QCOMPARE(palette.color(QPalette::Active, QPalette::Base), QColor(255, 255, 255, 230));
    QCOMPARE(palette.color(QPalette::Active, QPalette::Button), QColor::fromHslF(0.5f, 0.06f, 0.87f, 1.0f).toRgb());
    verifyReadable(palette);
    // Any mode but 1 is dark.
    QCOMPARE(AppStyle::buildPalette(5, accentColor).color(QPalette::Window),
             AppStyle::buildPalette(0, accentColor).color(QPalette::Window));
    // An accent of hue exactly 0.5 gives the hue 1.0, the same as 0.
    const QColor cyan = QColor::fromHslF(0.5f, 0.8f, 0.5f);
    QCOMPARE(AppStyle::buildPalette(0, cyan).color(QPalette::Window),
             QColor::fromHslF(0.0f, 0.06f, 0.2f, 1.0f).toRgb());
}

// Asking for the window icon before registerResources warns once. After registration the icon
// loads and no second warning follows.
void TestInstall::iconBeforeResources()
{
    AppStyle look;
    vantor::test::LogCatcher catcher;
    const QString warning = QStringLiteral("Potentially loading icon from resources before they are loaded");
    look.windowIcon();
    QCOMPARE(catcher.count(warning), 1);
    look.registerResources();
    QVERIFY(look.resourcesLoaded);
    QVERIFY(!look.windowIcon().pixmap(16, 16).isNull());
    QCOMPARE(catcher.count(warning), 1);
    delete look.style;
}

// Scans every argument for a mode flag before any application exists; a match ends the process
// through exitProcess with that run's result. The program mode needs a following name and passes
// argc 1, so only argv[0] reaches its QApplication.
int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], programFlag) && i + 1 < argc)
            media::exitProcess(runProgram(1, argv, QString::fromLocal8Bit(argv[i + 1])));
        if (!strcmp(argv[i], noApplicationFlag))
            media::exitProcess(runWithoutWidgets(argc, argv, false));
        if (!strcmp(argv[i], coreApplicationFlag))
            media::exitProcess(runWithoutWidgets(argc, argv, true));
    }
    // Without a mode flag, this is the parent, which runs TestInstall under a QApplication.
    QApplication app(argc, argv);
    int rc = 0;
    {
        // The scope destroys the test object before the process exits.
        TestInstall test;
        rc = QTest::qExec(&test, argc, argv);
    }
    media::exitProcess(rc);
}

#include "tst_install.moc"
