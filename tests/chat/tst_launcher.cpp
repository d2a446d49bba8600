// The game launcher behind the main window's LaunchWC3 button, over a
// sandbox holding a stand-in game folder, the fake registry and a recorded
// process start.
#include "chatbase.h"
#include "chatfixture.h"
#include "keys.h"
#include "launcher.h"
#include "login.h"
#include "mainwindow.h"

#include <QDirIterator>
#include <QTextEdit>

namespace {

// The fake registry key the launcher reads the ProgramX path from, and the String subkey where it
// writes the account name as userlocal.
const QString gameKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Blizzard Entertainment\\Warcraft III");
const QString stringKey = gameKey + QStringLiteral("\\String");
const QString errorBox = QStringLiteral("Error starting the game. Please go to {[Menu] Edit -> Preferences} and type "
                                        "in the correct path of the executable.");

// File bytes whose hex text gives the three sums: character i of the text
// adds to sum i mod 3, "f" 54, "9" 9, "0" nothing.
QByteArray withFingerprint(quint32 s0, quint32 s1, quint32 s2)
{
    const quint32 sums[3] = {s0, s1, s2};
    const quint32 biggest = qMax(s0, qMax(s1, s2));
    // Each class gets biggest/54 'f' digits plus room for the remainder, which takes at most six
    // more digits of 9 or less; &~1 makes the count even, so the text length perClass*3 is even
    // and fromHex gets whole bytes. Example: a sum of 100 gives perClass (1+8)&~1 = 8 and the
    // digits f,9,9,9,9,9,1, which is 7 digits.
    const int perClass = int(biggest / 54 + 8) & ~1;
    QByteArray text(perClass * 3, '0');
    for (int c = 0; c < 3; ++c) {
        quint32 left = sums[c];
        for (int k = 0; k < perClass && left; ++k) {
            // 'f' minus '0' is 54, matching how fingerprint sums each hex character minus '0'.
            // Larger amounts take a whole 'f', and whatever is left is spent in digits of at most
            // 9.
            const quint32 v = left >= 54 ? 54 : qMin<quint32>(left, 9);
            text[k * 3 + c] = v == 54 ? 'f' : char('0' + v);
            left -= v;
        }
    }
    // Only '0' to '9' and 'f' are used, so the lower-case hex text of these bytes is exactly this
    // string.
    return QByteArray::fromHex(text);
}

// One start request as handed to the fake detached start.
struct Start {
    QString program;
    QStringList args;
};

} // namespace

class tst_launcher : public QObject {
    Q_OBJECT
    ChatFixture *f = nullptr;
    MainWindow *main = nullptr;
    login *loginPage = nullptr;
    QList<Start> starts;
    // The result the fake start returns, so a test can make the start fail after it has been asked
    // for.
    bool startWorks = true;
    QString gameDir;

    QString chatText()
    {
        chatbase *chat = main->chatAt(0);
        // Reads the chat of tab 0, where the launcher writes its warnings, and gives an empty
        // string if that tab or its text widget is missing.
        return chat && chat->txtChat ? chat->txtChat->toPlainText() : QString();
    }
    // Writes the file with exactly these bytes, truncating anything already there; an empty array
    // leaves the zero-byte file that findsTheGame uses.
    void put(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    QByteArray location() const { return f->settings->getText(setting::WC3_LOCATION); }

private slots:
    void initTestCase()
    {
        f = new ChatFixture;
        QVERIFY(f->start());
        loginPage = new login;
        loginPage->accountName = "Grubby";
        main = new MainWindow;
        f->build(main);
        main->loginPage = loginPage;
        // Joining a channel creates tab 0, which chatText reads.
        main->joinedChannel("Lobby", "5", 0, 0);
        gameDir = f->box.file(QStringLiteral("games/Warcraft III"));
        QVERIFY(QDir().mkpath(gameDir));
        // Nothing is really run: each start is recorded with its program and arguments, and the
        // call returns startWorks.
        platform::setStartDetached([this](const QString &program, const QStringList &args, const QString &) {
            starts.append({program, args});
            return startWorks;
        });
    }
    void cleanupTestCase()
    {
        platform::setStartDetached(nullptr);
        delete main;
        delete loginPage;
        delete f;
    }
    void init()
    {
        starts.clear();
        startWorks = true;
        f->prompts.clear();
        main->accountName = "Grubby";
        main->chatAt(0)->txtChat->clear();
        // The ProgramX value is removed and both settings are emptied, so only the tests that set
        // a source can find the game there.
        platform::removeRegistryValue(gameKey, QStringLiteral("ProgramX"));
        f->settings->setString(setting::WC3_LOCATION, "");
        f->settings->setString(setting::WC3_LAUNCHOPTIONS, "");
        put(gameDir + QStringLiteral("/Frozen Throne.exe"), "exe");
        // war3.exe gets the fingerprint of the "current" row in versionWarning_data, so by default
        // a launch shows no warning.
        put(gameDir + QStringLiteral("/war3.exe"), withFingerprint(5381941, 5392377, 5389707));
    }

    void fingerprint();
    void versionWarning_data();
    void versionWarning();
    void startsQuotedPathWithOptions();
    void findsTheGame_data();
    void findsTheGame();
    void failures_data();
    void failures();
    void noRegistryNamedFile();
};

void tst_launcher::fingerprint()
{
    const QString file = f->box.file(QStringLiteral("fp.bin"));
    // "0a1b2c" + 128 bytes more, across the 128-byte pieces.
    QByteArray bytes = QByteArray::fromHex("0a1b2c") + QByteArray(200, char(0xf0));
    put(file, bytes);
    quint32 sums[3] = {0, 0, 0};
    const QByteArray text = bytes.toHex();
    // The expected sums are worked out independently by giving character i of the hex text to sum
    // i mod 3, with 'a' to 'f' counting 49 to 54.
    for (int i = 0; i < text.size(); ++i)
        sums[i % 3] += quint32(text.at(i) - '0');
    QCOMPARE(gameExeFingerprint(file.toUtf8()), (QList<quint32>{sums[0], sums[1], sums[2]}));
    // A missing file and an empty path both give three zeros.
    QCOMPARE(gameExeFingerprint(f->box.file(QStringLiteral("missing")).toUtf8()), (QList<quint32>{0, 0, 0}));
    QCOMPARE(gameExeFingerprint(QByteArray()), (QList<quint32>{0, 0, 0}));
    const QList<quint32> wanted{5665716, 5673547, 5658696};
    put(file, withFingerprint(5665716, 5673547, 5658696));
    QCOMPARE(gameExeFingerprint(file.toUtf8()), wanted);
}

void tst_launcher::versionWarning_data()
{
    QTest::addColumn<QByteArray>("war3");
    QTest::addColumn<QString>("version");
    QTest::newRow("current") << withFingerprint(5381941, 5392377, 5389707) << QString();
    QTest::newRow("1.25b") << withFingerprint(5382002, 5392479, 5389719) << QStringLiteral("1.25b");
    QTest::newRow("1.24e") << withFingerprint(5388774, 5390249, 5377720) << QStringLiteral("1.24e");
    QTest::newRow("1.24e, second") << withFingerprint(5665716, 5673547, 5658696) << QStringLiteral("1.24e");
    QTest::newRow("1.24d") << withFingerprint(5390852, 5394680, 5369636) << QStringLiteral("1.24d");
    QTest::newRow("1.24c") << withFingerprint(5391063, 5394746, 5369929) << QStringLiteral("1.24c");
    // Only the first sum matches the current fingerprint, since the second is one higher. A match
    // needs all three sums, so this counts as unknown.
    QTest::newRow("first sum only") << withFingerprint(5381941, 5392378, 5389707)
                                    << QStringLiteral("(Unknown Version)");
    QTest::newRow("anything else") << QByteArray("MZ") << QStringLiteral("(Unknown Version)");
}

void tst_launcher::versionWarning()
{
    QFETCH(QByteArray, war3);
    QFETCH(QString, version);
    put(gameDir + QStringLiteral("/war3.exe"), war3);
    f->settings->setString(setting::WC3_LOCATION, (gameDir + QStringLiteral("/Frozen Throne.exe")).toUtf8());
    main->buttonLaunchWC3_clicked();
    // An old or unknown version does not stop the start.
    QCOMPARE(starts.size(), 1);
    const QString warning = QStringLiteral("[Warning] You are using an outdated version: ") + version +
                            QStringLiteral(" - Please update to 1.26a or you might experience ingame problems.");
    // The warning appears exactly when the row names a version; the current fingerprint gives
    // none.
    QCOMPARE(chatText().contains(QStringLiteral("[Warning]")), !version.isEmpty());
    if (!version.isEmpty())
        QVERIFY2(chatText().contains(warning), qPrintable(chatText()));
}

void tst_launcher::startsQuotedPathWithOptions()
{
    const QString exe = gameDir + QStringLiteral("/Frozen Throne.exe");
    f->settings->setString(setting::WC3_LOCATION, exe.toUtf8());
    // Options split on whitespace, with the double space giving no empty argument, and the quotes
    // keep "a b" together as one argument without the quotes.
    f->settings->setString(setting::WC3_LAUNCHOPTIONS, "-window  -opengl \"a b\"");
    // The non-ASCII name must come back from the registry's userlocal value unchanged.
    main->accountName = "Grübby";
    main->buttonLaunchWC3_clicked();
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts.first().program, exe);
    QCOMPARE(starts.first().args, (QStringList{"-window", "-opengl", "a b"}));
    QCOMPARE(platform::registryValue(stringKey, QStringLiteral("userlocal")).toString(), QStringLiteral("Grübby"));
    // A setting that points at a usable file needs no dialog or box.
    QCOMPARE(f->prompts.count(), 0);
    // Saved with the settings file.
    preferences reread;
    QCOMPARE(reread.getText(setting::WC3_LOCATION), exe.toUtf8());

    // Empty options: the path alone.
    f->settings->setString(setting::WC3_LAUNCHOPTIONS, "");
    main->buttonLaunchWC3_clicked();
    QCOMPARE(starts.size(), 2);
    QCOMPARE(starts.last().program, exe);
    QVERIFY(starts.last().args.isEmpty());
}

void tst_launcher::findsTheGame_data()
{
    // Where the path comes from: the setting (0, or an empty file there),
    // the registry (1) or the file dialog (2).
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("registry");
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<int>("from");
    // An empty or missing file in the setting falls through to the registry. The file dialog is
    // used only when the registry has no ProgramX value.
    QTest::newRow("setting") << QStringLiteral("Frozen Throne.exe") << true << false << 0;
    QTest::newRow("empty file in the setting") << QStringLiteral("empty.exe") << true << false << 1;
    QTest::newRow("missing file in the setting") << QStringLiteral("gone.exe") << true << false << 1;
    QTest::newRow("dialog") << QStringLiteral("gone.exe") << false << true << 2;
}

void tst_launcher::findsTheGame()
{
    QFETCH(QString, setting);
    QFETCH(bool, registry);
    QFETCH(bool, dialog);
    QFETCH(int, from);
    put(gameDir + QStringLiteral("/empty.exe"), QByteArray());
    put(gameDir + QStringLiteral("/Registry.exe"), "exe");
    put(gameDir + QStringLiteral("/Chosen.exe"), "exe");
    f->settings->setString(setting::WC3_LOCATION, (gameDir + QLatin1Char('/') + setting).toUtf8());
    if (registry)
        platform::setRegistryValue(gameKey, QStringLiteral("ProgramX"), gameDir + QStringLiteral("/Registry.exe"));
    if (dialog)
        f->prompts.queueFile(gameDir + QStringLiteral("/Chosen.exe"));
    main->buttonLaunchWC3_clicked();
    const QString expected = gameDir + QLatin1Char('/') +
                             QStringList{setting, QStringLiteral("Registry.exe"), QStringLiteral("Chosen.exe")}[from];
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts.first().program, expected);
    // Wherever the path came from, it is written back into the setting.
    QCOMPARE(location(), expected.toUtf8());
    // The next click finds it in the setting.
    f->prompts.clear();
    main->buttonLaunchWC3_clicked();
    QCOMPARE(starts.size(), 2);
    QCOMPARE(starts.last().program, expected);
    QCOMPARE(f->prompts.count(), 0);
}

void tst_launcher::failures_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("war3");
    QTest::addColumn<bool>("startWorks");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("starts");
    // A missing war3.exe next to a usable executable adds a suffix to the box and stops the start
    // before it is asked for. A failed start still records one attempt and shows the plain box.
    QTest::newRow("nothing anywhere") << QStringLiteral("gone.exe") << true << true << errorBox << 0;
    QTest::newRow("war3.exe missing") << QStringLiteral("Frozen Throne.exe") << false << true
                                      << errorBox + QStringLiteral(" (war3.exe not found)") << 0;
    QTest::newRow("start fails") << QStringLiteral("Frozen Throne.exe") << true << false << errorBox << 1;
}

void tst_launcher::failures()
{
    QFETCH(QString, setting);
    QFETCH(bool, war3);
    QFETCH(bool, startWorks);
    QFETCH(QString, box);
    QFETCH(int, starts);
    if (!war3)
        QFile::remove(gameDir + QStringLiteral("/war3.exe"));
    // this-> refers to the member, because a fetched local of the same name hides it.
    this->startWorks = startWorks;
    const QByteArray before = (gameDir + QLatin1Char('/') + setting).toUtf8();
    f->settings->setString(setting::WC3_LOCATION, before);
    main->buttonLaunchWC3_clicked();
    QCOMPARE(this->starts.size(), starts);
    // Exactly one box appears, with the program's own title and the expected text.
    QCOMPARE(f->prompts.boxes(), (QList<QPair<QString, QString>>{{QStringLiteral("OVX"), box}}));
    QVERIFY(!f->prompts.records().last().hadParent);
    // On failure the setting keeps the path it had before the click.
    QCOMPARE(location(), before);
    // The account name is written whatever happens next.
    QCOMPARE(platform::registryValue(stringKey, QStringLiteral("userlocal")).toString(), QStringLiteral("Grubby"));
}

void tst_launcher::noRegistryNamedFile()
{
    f->settings->setString(setting::WC3_LOCATION, (gameDir + QStringLiteral("/Frozen Throne.exe")).toUtf8());
    main->buttonLaunchWC3_clicked();
    QCOMPARE(starts.size(), 1);
    // The values live in the registry file, keyed by their full path.
    QSettings file(f->box.file(QStringLiteral("registry.ini")), QSettings::IniFormat);
    bool found = false;
    for (const QString &key : file.allKeys())
        found |= QUrl::fromPercentEncoding(key.toUtf8()).contains(stringKey);
    QVERIFY2(found, qPrintable(file.allKeys().join(QLatin1Char(' '))));
    // Walks the sandbox and the working directory to check that no file or folder is named after
    // parts of the key path.
    for (const QString &root : {f->box.path(), QDir::currentPath()}) {
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = QFileInfo(it.next()).fileName();
            QVERIFY2(!name.contains(QStringLiteral("HKEY")) && !name.contains(QStringLiteral("Blizzard")),
                     qPrintable(name));
        }
    }
}

QTEST_MAIN(tst_launcher)
#include "tst_launcher.moc"
